// pdf.js alone: open a document and draw page 1 the way the viewer does (scale 1.5 canvas, text layer).
import { GlobalWorkerOptions, TextLayer, getDocument } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

GlobalWorkerOptions.workerSrc = new URL(workerUrl, import.meta.url).href;

async function timeFirstPage(url: string): Promise<number> {
  const data = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const start = performance.now();
  const pdf = await getDocument({ data }).promise;
  const page = await pdf.getPage(1);
  const cssViewport = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale: 1.5 });
  const canvas = document.createElement('canvas');
  canvas.width = Math.floor(viewport.width);
  canvas.height = Math.floor(viewport.height);
  canvas.style.width = `${cssViewport.width}px`;
  document.body.append(canvas);
  await page.render({ canvasContext: canvas.getContext('2d')!, canvas, viewport }).promise;
  const layer = document.createElement('div');
  document.body.append(layer);
  await new TextLayer({ textContentSource: page.streamTextContent(), container: layer, viewport: cssViewport }).render();
  const elapsed = performance.now() - start;
  await pdf.destroy();
  return elapsed;
}

let held: Awaited<ReturnType<typeof getDocument>['promise']> | null = null;

/** Opens a document and draws page 1 as timeFirstPage does, but keeps the document open; answers its page count. */
async function openAndDraw(url: string): Promise<number> {
  const data = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const pdf = await getDocument({ data }).promise;
  held = pdf;
  const page = await pdf.getPage(1);
  const cssViewport = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale: 1.5 });
  const canvas = document.createElement('canvas');
  canvas.width = Math.floor(viewport.width);
  canvas.height = Math.floor(viewport.height);
  document.body.append(canvas);
  await page.render({ canvasContext: canvas.getContext('2d')!, canvas, viewport }).promise;
  const layer = document.createElement('div');
  document.body.append(layer);
  await new TextLayer({ textContentSource: page.streamTextContent(), container: layer, viewport: cssViewport }).render();
  return held.numPages;
}

Object.assign(window, { ostrelBench: { timeFirstPage, openAndDraw } });
