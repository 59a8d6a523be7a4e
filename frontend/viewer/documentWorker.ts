import { PDFWorker } from 'pdfjs-dist';
import { afterFirstDrawing } from './firstDrawing';

// Starting pdf.js's worker (fetching and compiling its script, setting it up) is a good part of
// opening a document. One is started ahead while the window is idle, and the next opening takes it.
let spare: PDFWorker | null = null;

/** Starts a worker for the next document to open, unless one is waiting already. */
export function prepareDocumentWorker(): void {
  if (!spare || spare.destroyed) spare = new PDFWorker();
}

/**
 * The worker started ahead, if any; the caller owns it from then on and destroys it after its
 * document. Taking one starts the next, once the document's first drawing is out.
 */
export function takeDocumentWorker(): PDFWorker | undefined {
  const worker = spare;
  spare = null;
  if (!worker || worker.destroyed) return undefined;
  afterFirstDrawing(prepareDocumentWorker);
  return worker;
}
