import { getDocument, type PDFDocumentProxy, type PDFWorker } from 'pdfjs-dist';
import { CleanupGate } from './cleanupGate';
import { returnDocumentWorker, takeDocumentWorker } from './documentWorker';

// The viewer and the thumbnail column show the same bytes. Each opening of its own would cost a
// worker with a whole copy of the bytes and a second parse (on a 100 MB scan, another 100 MB and
// more), so both take the one document opened from those bytes, and it goes when the last one lets go.

export interface DocumentHold {
  /** The document, or the reason pdf.js could not open the bytes. */
  readonly promise: Promise<PDFDocumentProxy>;
  /** Lets go of the document; the last hold on it releases it, and its worker goes on to the next. Idempotent. */
  release(): void;
  /**
   * Runs one drawing of the document, from getting its page to the last call into pdf.js, counted with
   * the drawings of every other holder. One that `yieldsToCleanup` (a run drawing page after page) lets a
   * cleanup asked for go first.
   */
  draw<T>(drawing: () => Promise<T>, yieldsToCleanup?: boolean): Promise<T>;
  /** Asks for the whole document to be cleaned up, once no holder's drawing runs on it. */
  cleanUp(): void;
}

interface Opened {
  task: ReturnType<typeof getDocument>;
  /** The document's worker, ours rather than the task's: it outlives the document. */
  worker: PDFWorker;
  holds: number;
  gate: CleanupGate;
  /** The document opened: its worker holds nothing of it once it is destroyed. */
  loaded: boolean;
}

/** How long a worker may take to let go of its document before it is taken for stuck. */
const WORKER_LET_GO_MS = 5000;

/**
 * pdf.js's worker would otherwise turn every decoded image into an ImageBitmap through a canvas of its
 * own: a 300 DPI scan then lives as the decoder's output, an RGBA copy, that canvas and the bitmap, each
 * some 33 MB, until the worker's collector and the web view's graphics caches let go (the 100 MB scan
 * bench: 120-170 MB more with page 1 drawn). As plain RGB pixels the page's thread gets one buffer, which
 * the page's cleanup lets go.
 */
const DECODING = { isOffscreenCanvasSupported: false } as const;

// Keyed by the tab's array itself: the store never copies bytes, so the same array is the same document.
const opened = new Map<Uint8Array, Opened>();

function holdEntry(data: Uint8Array, entry: Opened): DocumentHold {
  entry.holds++;
  let done = false;
  return {
    promise: entry.task.promise,
    release() {
      if (done) return;
      done = true;
      entry.holds--;
      if (entry.holds > 0) return;
      if (opened.get(data) === entry) opened.delete(data);
      entry.gate.close();
      // Destroying the loading task releases its document as well, or drops a load still under way.
      // The worker is not the task's: it serves the next document once it has let go of this one. One
      // whose load never finished may still hold a document that nothing will release, and one that
      // does not answer in time is stuck in this one: both go.
      const { worker } = entry;
      let settled = false;
      const settle = (keep: boolean) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (keep) returnDocumentWorker(worker);
        else worker.destroy();
      };
      const timer = setTimeout(() => settle(false), WORKER_LET_GO_MS);
      entry.task.destroy().then(() => settle(entry.loaded), () => settle(false));
    },
    draw: (drawing, yieldsToCleanup) => entry.gate.draw(drawing, yieldsToCleanup),
    cleanUp: () => entry.gate.cleanUp(),
  };
}

/**
 * Opens the bytes anew, as the viewer does on every load, and makes this the document that later
 * holds of the same bytes share; an older one stays open for as long as somebody holds it.
 */
export function openDocument(data: Uint8Array): DocumentHold {
  // The worker takes over the buffer it is given, so it gets a copy: the tab keeps its bytes for the tools.
  const worker = takeDocumentWorker();
  const task = getDocument({ data: data.slice(), worker, ...DECODING });
  const gate = new CleanupGate(() => task.promise.then((pdf) => pdf.cleanup()));
  const entry: Opened = { task, worker, holds: 0, gate, loaded: false };
  task.promise.then(() => (entry.loaded = true), () => {});
  opened.set(data, entry);
  return holdEntry(data, entry);
}

/** Holds the newest open document of `data`, opening one when there is none. */
export function holdDocument(data: Uint8Array): DocumentHold {
  const entry = opened.get(data);
  return entry ? holdEntry(data, entry) : openDocument(data);
}
