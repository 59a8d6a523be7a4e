// The page manager as the root shows it, and the apply's document work beside bare copyPagesInOrder,
// driven from run.mjs.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../frontend/i18n';
import '../../frontend/styles/index.css';
// The viewer's module sets up the pdf.js worker when it loads; the page manager relies on that.
import '../../frontend/viewer/Viewer';
import { useAppStore } from '../../frontend/shell/appStore';
import { PageManager } from '../../frontend/tools/PageManager';
import { documentInOrder } from '../../frontend/tools/documentResult';
import { copyPagesInOrder } from '../../frontend/tools/pdfOperations';

function Bench() {
  const tool = useAppStore((s) => s.activeTool);
  return <div className="tool-modal-overlay">{tool === 'page-manager' && <PageManager />}</div>;
}

const fetchBytes = async (url: string) => new Uint8Array(await (await fetch(url)).arrayBuffer());

/** Time from opening the dialog on a counted tab until every page shows its thumbnail. */
async function timeThumbnails(url: string, pages: number): Promise<number> {
  const data = await fetchBytes(url);
  useAppStore.getState().addTab({ name: 'bench.pdf', path: 'bench.pdf', data, numPages: pages });
  const start = performance.now();
  useAppStore.getState().setActiveTool('page-manager');
  return new Promise((resolve) => {
    const check = () => {
      if (document.querySelectorAll('.pm-page img').length === pages) resolve(performance.now() - start);
      else setTimeout(check, 20);
    };
    check();
  });
}

/** A fixed shuffle of 1..count (1-based page numbers), the same in every run. */
function shuffledOrder(count: number): number[] {
  const order = Array.from({ length: count }, (_, i) => i + 1);
  let seed = 12345;
  for (let i = count - 1; i > 0; i--) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const j = seed % (i + 1);
    [order[i], order[j]] = [order[j], order[i]];
  }
  return order;
}

let applyBytes: Uint8Array | null = null;

/** One apply of a shuffled order: through the page manager's apply work, or bare copyPagesInOrder. */
async function timeApply(url: string, kind: 'apply' | 'bare'): Promise<number> {
  applyBytes ??= await fetchBytes(url);
  const order = shuffledOrder(await countPages(applyBytes));
  const start = performance.now();
  if (kind === 'apply') await documentInOrder(applyBytes, order);
  else await copyPagesInOrder(applyBytes, order.map((p) => p - 1));
  return performance.now() - start;
}

async function countPages(data: Uint8Array): Promise<number> {
  const { PDFDocument } = await import('pdf-lib');
  return (await PDFDocument.load(data)).getPageCount();
}

Object.assign(window, { ostrelBench: { timeThumbnails, timeApply } });

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Bench />
  </StrictMode>,
);
