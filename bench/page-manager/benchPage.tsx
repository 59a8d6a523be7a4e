// The page manager as the root shows it beside a bare pdf.js loop making the same thumbnails, and the
// apply's document work beside bare copyPagesInOrder, driven from run.mjs.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../frontend/i18n';
import '../../frontend/styles/index.css';
import { setUpDocumentWorker } from '../../frontend/viewer/documentWorker';
import { useAppStore } from '../../frontend/shell/appStore';
import { PageManager } from '../../frontend/tools/PageManager';
import { documentInOrder } from '../../frontend/tools/documentResult';
import { copyPagesInOrder } from '../../frontend/tools/pdfOperations';

function Bench() {
  const tool = useAppStore((s) => s.activeTool);
  return <div className="tool-modal-overlay">{tool === 'page-manager' && <PageManager />}</div>;
}

const fetchBytes = async (url: string) => new Uint8Array(await (await fetch(url)).arrayBuffer());

/** The longest gap between two frames from `start()` until `stop()`, in ms: how long the window stalled. */
function frameGaps() {
  let last = performance.now();
  let longest = 0;
  let frames = 0;
  let running = true;
  const origin = last;
  const long: string[] = [];
  const tick = (now: number) => {
    if (now - last > 100) long.push(`${(last - origin).toFixed(0)}+${(now - last).toFixed(0)}`);
    longest = Math.max(longest, now - last);
    last = now;
    frames++;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return {
    /**
     * The longest gap so far, and a fresh start for the next stretch. With `closedOnly` the gap still open
     * (the task running now among it) is left to the next stretch.
     */
    lap(closedOnly = false) {
      const gap = closedOnly ? longest : Math.max(longest, performance.now() - last);
      longest = 0;
      return gap;
    },
    stop() {
      running = false;
      longest = Math.max(longest, performance.now() - last);
      return { longest, frames, long: long.join(' ') };
    },
  };
}

/**
 * Page 1 drawn and encoded once, as the viewer has drawn the document's first page before any tool opens:
 * pdf.js's own code is then compiled, as it is in the window, for both sides alike.
 */
async function drawFirstPage(data: Uint8Array) {
  const { getDocument } = await import('pdfjs-dist');
  setUpDocumentWorker();
  const pdf = await getDocument({ data: data.slice() }).promise;
  const page = await pdf.getPage(1);
  const viewport = page.getViewport({ scale: 0.25 });
  const canvas = document.createElement('canvas');
  canvas.width = Math.floor(viewport.width);
  canvas.height = Math.floor(viewport.height);
  await page.render({ canvasContext: canvas.getContext('2d')!, viewport, canvas }).promise;
  canvas.toDataURL('image/jpeg', 0.5);
  await pdf.destroy();
}

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * From opening the dialog on a counted tab until every page shows its thumbnail (the first frame after the
 * grid has them all), with the longest gaps between frames while the grid fills (from the opening until
 * the thumbnails are in) and while it lands (from then until a second after that frame).
 */
async function timeThumbnails(url: string, pages: number) {
  const data = await fetchBytes(url);
  await drawFirstPage(data);
  // The dialog's first opening compiles its code and framer-motion's, on one page as on thousands: done
  // once on a one-page tab, its own longest gap reported apart.
  useAppStore.getState().addTab({ name: 'one.pdf', path: 'one.pdf', data: await fetchBytes('/doc1.pdf'), numPages: 1 });
  await nextFrame();
  const cold = frameGaps();
  useAppStore.getState().setActiveTool('page-manager');
  while (!document.querySelector('.pm-page img')) await sleep(20);
  await sleep(1000);
  const coldOpenGap = cold.stop().longest;
  useAppStore.getState().setActiveTool(null);
  await sleep(1000);
  useAppStore.getState().addTab({ name: 'bench.pdf', path: 'bench.pdf', data, numPages: pages });
  await sleep(500);
  await nextFrame();
  const gaps = frameGaps();
  const start = performance.now();
  useAppStore.getState().setActiveTool('page-manager');
  await nextFrame();
  const openGap = gaps.lap();
  // Filling ends where the thumbnails enter the grid: the task that puts them in belongs to the landing.
  let fillGap = 0;
  const entered = new MutationObserver(() => {
    if (fillGap || !document.querySelector('.pm-page img')) return;
    fillGap = gaps.lap(true);
    entered.disconnect();
  });
  entered.observe(document.body, { childList: true, subtree: true });
  while (document.querySelectorAll('.pm-page img').length !== pages) await sleep(20);
  const ms = (await nextFrame()) - start;
  await sleep(1000);
  const { longest: landGap, long } = gaps.stop();
  const floor = await changedFrameGap();
  return { ms, longestGap: Math.max(openGap, fillGap, landGap), openGap, fillGap, landGap, long, coldOpenGap, floor };
}

/**
 * The gap between frames when all a frame changes is one page number in the open dialog: the least any
 * frame that changes the dialog costs in this web view (the overlay's blurred backdrop drawn again). The
 * median of nine.
 */
async function changedFrameGap() {
  const number = document.querySelector('.pm-page-num')!;
  const was = number.textContent;
  const gaps: number[] = [];
  let last = await nextFrame();
  for (let i = 0; i < 9; i++) {
    number.textContent = `${was}${i % 2 ? '' : ' '}`;
    const now = await nextFrame();
    gaps.push(now - last);
    last = now;
  }
  number.textContent = was;
  return gaps.sort((a, b) => a - b)[4];
}

/** The same drawings in a bare pdf.js loop, one page after another, in this page: the peer. */
async function timeBareThumbnails(url: string): Promise<{ ms: number; longestGap: number }> {
  const data = await fetchBytes(url);
  const { getDocument } = await import('pdfjs-dist');
  await drawFirstPage(data);
  await sleep(500);
  await nextFrame();
  const gaps = frameGaps();
  const start = performance.now();
  const pdf = await getDocument({ data }).promise;
  const images: string[] = [];
  for (let n = 1; n <= pdf.numPages; n++) {
    const page = await pdf.getPage(n);
    const viewport = page.getViewport({ scale: 0.25 });
    const canvas = document.createElement('canvas');
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    await page.render({ canvasContext: canvas.getContext('2d')!, viewport, canvas }).promise;
    images.push(canvas.toDataURL('image/jpeg', 0.5));
  }
  await pdf.destroy();
  const ms = performance.now() - start;
  await sleep(1000);
  if (images.length !== pdf.numPages) throw new Error('pages missing');
  return { ms, longestGap: gaps.stop().longest };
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

Object.assign(window, { ostrelBench: { timeThumbnails, timeBareThumbnails, timeApply } });

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Bench />
  </StrictMode>,
);
