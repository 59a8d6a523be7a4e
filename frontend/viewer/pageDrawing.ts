import { TextLayer, type PDFDocumentProxy, type PDFPageProxy, type RenderTask } from 'pdfjs-dist';
import type { DocumentHold } from './sharedDocument';
import { RENDER_SCALE, displayedRotation, renderKey, type PageSize } from './viewerGeometry';

// One page's drawing into its box: the canvas, the text layer over it, and the drawing of the current
// page started before its box exists. What is drawn when, and what is given back, the queue decides.

export function isCancelledRender(err: unknown): boolean {
  return typeof err === 'object' && err !== null && (err as { name?: unknown }).name === 'RenderingCancelledException';
}

/** Page n's viewports at zoom z and view rotation r: CSS pixels, and the drawing at RENDER_SCALE times that. */
export function viewportsOf(page: Pick<PDFPageProxy, 'rotate' | 'getViewport'>, z: number, r: number) {
  const rotation = displayedRotation(page.rotate, r);
  return {
    css: page.getViewport({ scale: z, rotation }),
    draw: page.getViewport({ scale: z * RENDER_SCALE, rotation }),
  };
}

/**
 * The current page's drawing, started as its document arrives: pdf.js's worker then makes the page's
 * operators while React puts in the page boxes and the web view lays them out, instead of after. The
 * page's own drawing takes it over once the page has its box; until then it is drawn into a canvas of
 * its own, as a first drawing always is.
 */
export interface EarlyDrawing {
  pdf: PDFDocumentProxy;
  pageNum: number;
  key: string;
  canvas: HTMLCanvasElement;
  /** Answers whether the drawing started; `text` and `render` are set from then on. */
  started: Promise<boolean>;
  /** The page's text content, asked for beside the drawing. */
  text: ReadableStream | null;
  render: RenderTask | null;
  /** Stops the drawing and gives back its canvas. */
  drop(): void;
}

/**
 * Tells the worker to stop making a text content that nobody will read. pdf.js passes a cancel on to its
 * worker only with an error for its reason: without one the call fails at once, and the worker keeps the
 * page's text content half made, waiting to be read, for as long as the document is open. Scrolling a
 * 2,415-page document, that held some 50 KB of the worker's heap for every page passed before its text
 * layer was built.
 */
function dropText(text: ReadableStream | null): void {
  void text?.cancel(new Error('the page no longer needs its text')).catch(() => {});
}

export function startEarlyDrawing(
  pdf: PDFDocumentProxy,
  hold: Pick<DocumentHold, 'draw'>,
  pageNum: number,
  zoom: number,
  rotation: number,
): EarlyDrawing {
  let dropped = false;
  const early: EarlyDrawing = {
    pdf,
    pageNum,
    key: renderKey(zoom, rotation),
    canvas: document.createElement('canvas'),
    started: Promise.resolve(false),
    text: null,
    render: null,
    drop() {
      dropped = true;
      early.render?.cancel();
      dropText(early.text);
      early.canvas.width = 0;
      early.canvas.height = 0;
    },
  };
  early.started = pdf.getPage(pageNum).then(
    (page) => {
      if (dropped) return false;
      const { canvas } = early;
      const viewport = viewportsOf(page, zoom, rotation).draw;
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      const context = canvas.getContext('2d');
      if (!context) return false;
      early.text = page.streamTextContent();
      const render = page.render({ canvasContext: context, canvas, viewport });
      early.render = render;
      // Counted with the document's other drawings, so that no cleanup comes under it. Whoever takes it
      // over waits for it and reports its failure; a dropped one fails as cancelled.
      void hold.draw(() => render.promise).catch(() => {});
      return true;
    },
    // The page's own drawing asks for the page again and reports the failure.
    () => false,
  );
  return early;
}

/** One drawing of a page into its box. */
export interface PageDraw {
  pdf: Pick<PDFDocumentProxy, 'getPage'>;
  pageNum: number;
  box: HTMLDivElement;
  zoom: number;
  rotation: number;
  /** renderKey(zoom, rotation), set on the box once the drawing is complete. */
  key: string;
}

/** What a drawing asks of the viewer around it. */
export interface DrawingHost {
  /** A load started since: the drawing's box is gone and its document on the way out. */
  superseded(): boolean;
  /** Whether the box still lies where pages are drawn: one that left before its drawing began is not drawn. */
  isNear(box: HTMLElement): boolean;
  /** The early drawing of page n of this document, handed over once: the drawing takes it or drops it. */
  takeEarly(pageNum: number): EarlyDrawing | null;
  /** Page n measured at `size`, before its drawing starts. */
  sized(pageNum: number, size: PageSize): void;
  /** Page n's box took its new size; `before` is its rectangle until then. */
  resized(pageNum: number, box: HTMLElement, before: DOMRect): void;
  /** A new canvas went into page n's box, once the page is done. */
  placed(pageNum: number): void;
  /** Page n's drawing into its canvas is under way: the queue gives it its slices in turn, and may cancel it. */
  rendering(pageNum: number, task: RenderTask): void;
  /** Resolves once the view is at rest: a text layer is not built while the reader scrolls. */
  atRest(): Promise<void>;
}

/**
 * Draws a page into its box, from getting the page to the key: the canvas (reused when the box has one),
 * then the text layer. Failures other than a cancelled drawing go to the console and leave the key as it
 * was, so that a later pass tries again.
 */
export async function draw({ pdf, pageNum, box, zoom: z, rotation: r, key }: PageDraw, host: DrawingHost): Promise<void> {
  // The canvas went into the box; React takes the placeholder out once the page is done.
  let placed = false;
  // A new canvas not (yet) in the box, which gives its pixels back now if it never goes in.
  let unplaced: HTMLCanvasElement | null = null;
  // The text content, asked for as the drawing starts so that the worker makes it meanwhile; until
  // the text layer reads it, it is cancelled on the way out.
  let text: ReadableStream | null = null;
  // The drawing started for this page as the document arrived: taken over when it is for this view,
  // and given back unless its canvas becomes this drawing's.
  let ahead: EarlyDrawing | null = null;
  try {
    const page = await pdf.getPage(pageNum);
    const waiting = host.takeEarly(pageNum);
    if (waiting) {
      if (waiting.key === key && (await waiting.started)) ahead = waiting;
      else waiting.drop();
    }
    if (host.superseded()) return;
    // Scrolled far off while its page was fetched: a canvas now would only be given back. No key
    // is set, so a pass that finds the page near again draws it.
    if (!host.isNear(box)) return;
    const { css: cssViewport, draw: drawViewport } = viewportsOf(page, z, r);
    const size: PageSize = { w: cssViewport.width, h: cssViewport.height };
    host.sized(pageNum, size);

    const before = box.getBoundingClientRect();
    let canvas = box.querySelector<HTMLCanvasElement>(':scope > canvas');
    // A new canvas is drawn before it goes into the box: a canvas in the document is readied for
    // display on every frame while pdf.js draws into it (a 1.5x letter page is 4.4 MB), which made
    // a first drawing take half as long again. The placeholder shows until then.
    const early = !canvas && ahead;
    if (!canvas) canvas = unplaced = early ? early.canvas : document.createElement('canvas');
    if (early) {
      ahead = null;
      text = early.text;
    } else {
      canvas.width = Math.floor(drawViewport.width);
      canvas.height = Math.floor(drawViewport.height);
    }
    canvas.style.width = `${size.w}px`;
    canvas.style.height = `${size.h}px`;
    box.style.width = `${size.w}px`;
    box.style.height = `${size.h}px`;
    host.resized(pageNum, box, before);

    if (early && early.render) {
      host.rendering(pageNum, early.render);
      await early.render.promise;
    } else {
      const context = canvas.getContext('2d');
      if (!context) return;
      text = page.streamTextContent();
      const render = page.render({ canvasContext: context, canvas, viewport: drawViewport });
      host.rendering(pageNum, render);
      await render.promise;
    }
    if (unplaced) {
      if (host.superseded() || !box.isConnected) return;
      // First in the box, where the style rules hide the placeholder behind it at once.
      box.prepend(canvas);
      unplaced = null;
      placed = true;
    }

    // Building a text layer took more of the script thread than the page's drawing, and while the view
    // moves nobody selects text: the layers of the pages drawn meanwhile are built once it rests.
    await host.atRest();
    if (host.superseded() || !box.isConnected || !host.isNear(box)) return;
    box.querySelector(':scope > .viewer-text-layer')?.remove();
    const textLayer = document.createElement('div');
    textLayer.className = 'viewer-text-layer';
    textLayer.style.width = `${size.w}px`;
    textLayer.style.height = `${size.h}px`;
    // TextLayer sizes its container from this; with the zoom it comes out at the drawn page's size.
    textLayer.style.setProperty('--total-scale-factor', String(z));
    canvas.after(textLayer);
    // Streamed rather than through getTextContent, which iterates the stream with for-await: the web
    // view's ReadableStream has no async iterator, and TextLayer reads the stream with a reader.
    const source = text ?? page.streamTextContent();
    text = null;
    await new TextLayer({ textContentSource: source, container: textLayer, viewport: cssViewport }).render();

    box.dataset.renderedKey = key;
    // The canvas keeps the drawing; what pdf.js kept to draw it again (a scanned page's decoded
    // image alone is some 30 MB) goes now, at the price of decoding again on a zoom or a turn.
    page.cleanup();
  } catch (err) {
    // A superseded drawing fails as a matter of course when its document is released.
    if (!isCancelledRender(err) && !host.superseded()) {
      console.error(`Render error page ${pageNum}:`, err);
    }
  } finally {
    if (unplaced) {
      unplaced.width = 0;
      unplaced.height = 0;
    }
    dropText(text);
    ahead?.drop();
    // Once the page is done: React's pass over the page boxes need not hold up its text layer.
    if (placed) host.placed(pageNum);
  }
}

/**
 * Gives back the drawing in a page box: every canvas holds 1.5² device pixels per CSS pixel of its page,
 * 4.4 MB for a letter page at zoom 1. The box keeps its size, so the column does not move, and goes back
 * to its placeholder once React renders it.
 */
export function giveBack(box: HTMLElement): void {
  const canvas = box.querySelector<HTMLCanvasElement>(':scope > canvas');
  if (canvas) {
    // Shrinking frees the backing store now; a canvas merely taken out waits for the collector.
    canvas.width = 0;
    canvas.height = 0;
    canvas.remove();
  }
  box.querySelector(':scope > .viewer-text-layer')?.remove();
  delete box.dataset.renderedKey;
}
