// pdf.js's own viewer component as an application built on pdf.js embeds it: PDFViewer with its
// EventBus and PDFLinkService, text layer and annotation layer at their defaults.
import * as pdfjsLib from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import 'pdfjs-dist/web/pdf_viewer.css';

pdfjsLib.GlobalWorkerOptions.workerSrc = new URL(workerUrl, import.meta.url).href;
// The component reads the library from the global scope, as its own application provides it.
Object.assign(globalThis, { pdfjsLib });
const { EventBus, PDFLinkService, PDFViewer } = await import('pdfjs-dist/web/pdf_viewer.mjs');

/**
 * Sizes the scroll container as `width` × `height` CSS pixels (the other side's view), opens the
 * document at `scale` and answers its page count once the pages are laid out.
 */
async function open(url: string, width: number, height: number, scale: number): Promise<number> {
  const container = document.getElementById('viewerContainer') as HTMLDivElement;
  container.style.width = `${width}px`;
  container.style.height = `${height}px`;
  const eventBus = new EventBus();
  const linkService = new PDFLinkService({ eventBus });
  const viewer = new PDFViewer({ container, eventBus, linkService });
  linkService.setViewer(viewer);
  const pagesInit = new Promise<void>((resolve) => eventBus.on('pagesinit', () => resolve(), { once: true }));
  const data = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const pdf = await pdfjsLib.getDocument({ data }).promise;
  viewer.setDocument(pdf);
  linkService.setDocument(pdf);
  await pagesInit;
  viewer.currentScaleValue = String(scale);
  return pdf.numPages;
}

Object.assign(window, { ostrelBench: { open } });
