import { GlobalWorkerOptions, PDFWorker } from 'pdfjs-dist';
import workerUrl from './documentWorkerEntry?worker&url';

/**
 * Points pdf.js at the embedded worker script (documentWorkerEntry.ts), the one every later worker starts
 * from. Called by whatever opens a document, before it does: the viewer and the thumbnail column through
 * `takeDocumentWorker`, the page manager's thumbnails and the image export themselves.
 */
export function setUpDocumentWorker(): void {
  if (!GlobalWorkerOptions.workerSrc) GlobalWorkerOptions.workerSrc = new URL(workerUrl, import.meta.url).href;
}

// Starting pdf.js's worker (fetching and compiling its script, setting it up) is a good part of
// opening a document. One is started ahead while the window is idle, and the next opening takes it.
// A worker serves one document after another, so the one a document let go of waits for the next
// instead of a new one being started beside every open document (some 11 MiB each).
let spare: PDFWorker | null = null;

/** Starts a worker for the next document to open, unless one is waiting already. */
export function prepareDocumentWorker(): void {
  setUpDocumentWorker();
  if (!spare || spare.destroyed) spare = new PDFWorker();
}

/**
 * A worker for the next document: the one waiting, else a new one. The caller owns it from then on
 * and hands it back with `returnDocumentWorker` once its document is gone.
 */
export function takeDocumentWorker(): PDFWorker {
  setUpDocumentWorker();
  const worker = spare && !spare.destroyed ? spare : new PDFWorker();
  spare = null;
  return worker;
}

/** Takes back a worker whose document has let go of it: it waits for the next, unless one waits already. */
export function returnDocumentWorker(worker: PDFWorker): void {
  if (worker.destroyed) return;
  if (spare && !spare.destroyed) worker.destroy();
  else spare = worker;
}
