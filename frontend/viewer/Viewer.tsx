import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ComponentProps, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { GlobalWorkerOptions, TextLayer, type PDFDocumentProxy, type PDFPageProxy, type RenderTask } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { useAppStore, type DocumentTab } from '../shell/appStore';
import PageBox from './PageBox';
import { keptElement } from './keptElement';
import { afterFirstDrawing, holdUntilDrawn } from './firstDrawing';
import { openDocument, type DocumentHold } from './sharedDocument';

export { prepareDocumentWorker } from './documentWorker';
import {
  RENDER_SCALE,
  TRACKING_PROBE_PX,
  anchorShift,
  displayedRotation,
  firstBelow,
  isBeyondKept,
  isInView,
  isNearView,
  pagesToRelease,
  pagesToStart,
  pickTrackedPage,
  renderKey,
  wheelZoom,
  type HeldPage,
  type PageSize,
} from './viewerGeometry';
import './viewer.css';

// Set once, before any document opens. The thumbnail column, the page manager and the image export
// all start their workers from here, so this module must load before any of them calls getDocument.
GlobalWorkerOptions.workerSrc = new URL(workerUrl, import.meta.url).href;

/** How long the view ignores its own scroll events after gliding to a page. */
const FOLLOW_QUIET_MS = 500;
/** Delay of the render pass after the document, zoom, rotation or page count changed. */
const SETTLE_PASS_MS = 50;
/**
 * Page boxes put in at once below the current page, enough for its render window at the smallest
 * zoom; the others follow the first drawing.
 */
const FIRST_BOXES = 12;
/** How long the page boxes of a new document wait at most for its current page's drawing to start. */
const EARLY_PAGE_WAIT_MS = 100;
/** How long after a document shows what waits for its first drawing, the other near pages too, waits at most. */
const FIRST_DRAWING_WAIT_MS = 5000;
/**
 * Pages given back between two cleanups of the whole document. Until the document is cleaned up,
 * pdf.js keeps much of what it made for the pages drawn and their text layers (its worker's caches, the
 * fonts): scrolling a 2,400-page text document end to end grew the web process by about 1 MiB a page,
 * until it gave out. A cleanup costs the fonts being read and sent again for the next drawings.
 */
const CLEANUP_AFTER_RELEASES = 30;

const selectActiveTab = (s: { tabs: DocumentTab[]; activeTabId: string | null }) =>
  s.tabs.find((t) => t.id === s.activeTabId);

function isCancelledRender(err: unknown): boolean {
  return typeof err === 'object' && err !== null && (err as { name?: unknown }).name === 'RenderingCancelledException';
}

/** Page n's viewports at zoom z and view rotation r: CSS pixels, and the drawing at RENDER_SCALE times that. */
function viewportsOf(page: PDFPageProxy, z: number, r: number) {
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
interface EarlyDrawing {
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

function startEarlyDrawing(
  pdf: PDFDocumentProxy,
  hold: DocumentHold,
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
      void early.text?.cancel().catch(() => {});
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

/** Runs `fn` once the next frame is out: a task queued from a frame callback runs after that frame paints. */
function afterNextPaint(fn: () => void): void {
  requestAnimationFrame(() => setTimeout(fn, 0));
}

/** Top of an element within the scrolled content of `scroller`. */
function contentTop(el: Element, scroller: HTMLElement): number {
  return el.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
}

export function Viewer() {
  const { t } = useTranslation();
  const tab = useAppStore(selectActiveTab);
  const annotationMode = useAppStore((s) => s.annotationMode);

  const tabId = tab?.id;
  const data = tab?.data;
  const numPages = tab?.numPages ?? 0;
  const currentPage = tab?.currentPage ?? 1;
  const zoom = tab?.zoom ?? 1;
  const rotation = tab?.rotation ?? 0;

  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const [loading, setLoading] = useState(true);
  // Survives loads: page n of the next document starts with the size left by page n of this one.
  const [pageSizes, setPageSizes] = useState<ReadonlyMap<number, PageSize>>(() => new Map());
  const [canvasPages, setCanvasPages] = useState<ReadonlySet<number>>(() => new Set());
  const [viewerEl, setViewerEl] = useState<HTMLDivElement | null>(null);
  // How many page boxes the column has grown to; see FIRST_BOXES.
  const [listed, setListed] = useState(0);

  const docRef = useRef<PDFDocumentProxy | null>(null);
  // The hold on docRef's document, shared with the thumbnail column.
  const docHold = useRef<DocumentHold | null>(null);
  // The bytes the held document was loaded from. Between a tab switch and the loading view the
  // viewer still holds the last tab's document while the store already has the new tab's page.
  const docData = useRef<Uint8Array | null>(null);
  const viewerRef = useRef<HTMLDivElement | null>(null);
  const boxesRef = useRef(new Map<number, HTMLDivElement>());
  const boxRefCallbacks = useRef(new Map<number, (node: HTMLDivElement | null) => void>());
  // The pages being drawn, each with its drawing. Replaced, not emptied, when a load starts: a drawing
  // of the old document then only clears its own map.
  const drawingRef = useRef(new Map<number, Promise<void>>());
  // Lets what waits for this load's first drawing start; null once called.
  const releaseWaiting = useRef<(() => void) | null>(null);
  // The frame holding this load's first drawing is out, or was waited for long enough: passes start
  // every near page from then on (pagesToStart).
  const firstDrawingOut = useRef(false);
  // The render pass, for the glide's end and for drawings that end after the view they were started
  // for has changed; both are set up before the pass itself.
  const renderAgain = useRef<() => void>(() => {});
  const programmaticScroll = useRef(false);
  const followTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // The page the view is gliding to, while it glides.
  const gliding = useRef<number | null>(null);
  // Pages given back since the held document was last cleaned up.
  const releasedSinceCleanup = useRef(0);
  // The current page's drawing started as the document arrived, until a drawing of the page takes it over.
  const earlyDrawing = useRef<EarlyDrawing | null>(null);
  // The element of each page box (keptElement): a drawing, a page given back or a new current page
  // each render the column.
  const boxElements = useRef(new Map<number, ReactElement<ComponentProps<typeof PageBox>>>());

  const setViewerNode = useCallback((node: HTMLDivElement | null) => {
    viewerRef.current = node;
    setViewerEl(node);
  }, []);

  const boxRef = useCallback((pageNum: number) => {
    let callback = boxRefCallbacks.current.get(pageNum);
    if (!callback) {
      callback = (node) => {
        if (node) boxesRef.current.set(pageNum, node);
        else boxesRef.current.delete(pageNum);
      };
      boxRefCallbacks.current.set(pageNum, callback);
    }
    return callback;
  }, []);

  /** Glides the view until page n's top meets the view's top, ignoring its own scrolling meanwhile. */
  const glideTo = useCallback((pageNum: number) => {
    const viewer = viewerRef.current;
    const box = boxesRef.current.get(pageNum);
    if (!viewer || !box) return;
    programmaticScroll.current = true;
    gliding.current = pageNum;
    viewer.scrollTo({ top: contentTop(box, viewer), behavior: 'smooth' });
    clearTimeout(followTimer.current);
    followTimer.current = setTimeout(() => {
      programmaticScroll.current = false;
      gliding.current = null;
      // Scroll events were ignored during the glide, so the pages it reached may not be drawn yet.
      renderAgain.current();
    }, FOLLOW_QUIET_MS);
  }, []);

  // One drawing of page n into its box at zoom z and rotation r, from getting the page to the key.
  const drawPage = useCallback(
    async (
      pdf: PDFDocumentProxy,
      pageNum: number,
      box: HTMLDivElement,
      z: number,
      r: number,
      key: string,
      superseded: () => boolean,
    ) => {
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
        const waiting = earlyDrawing.current;
        if (waiting && waiting.pdf === pdf && waiting.pageNum === pageNum) {
          earlyDrawing.current = null;
          if (waiting.key === key && (await waiting.started)) ahead = waiting;
          else waiting.drop();
        }
        if (superseded()) return;
        // Scrolled far off while its page was fetched: a canvas now would only be given back. No key
        // is set, so a pass that finds the page near again draws it.
        const viewerNow = viewerRef.current;
        if (viewerNow && !isNearView(box.getBoundingClientRect(), viewerNow.getBoundingClientRect())) return;
        const { css: cssViewport, draw: drawViewport } = viewportsOf(page, z, r);
        const size: PageSize = { w: cssViewport.width, h: cssViewport.height };
        // The same size again changes nothing, and every box would be rendered anew for it.
        setPageSizes((prev) => {
          const last = prev.get(pageNum);
          return last && last.w === size.w && last.h === size.h ? prev : new Map(prev).set(pageNum, size);
        });

        const viewer = viewerRef.current;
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
        // The web view has no scroll anchoring: a page above the view that changes height would move
        // everything shown, so the scroll offset takes up the change.
        if (viewer) {
          const heightAfter = box.getBoundingClientRect().height;
          const shift = anchorShift(before, heightAfter, viewer.getBoundingClientRect().top);
          if (shift !== 0) viewer.scrollTop += shift;
          // A glide heads for where its page was when it began. Setting the offset stops it, and a page
          // above its page that changes height moves that page, even one in view that the offset leaves
          // alone: either way it goes on to where its page is now.
          const target = gliding.current;
          if (target !== null && (shift !== 0 || (pageNum < target && heightAfter !== before.height))) glideTo(target);
        }

        if (early && early.render) {
          await early.render.promise;
        } else {
          const context = canvas.getContext('2d');
          if (!context) return;
          text = page.streamTextContent();
          await page.render({ canvasContext: context, canvas, viewport: drawViewport }).promise;
        }
        if (unplaced) {
          if (superseded() || !box.isConnected) return;
          // First in the box, where the style rules hide the placeholder behind it at once.
          box.prepend(canvas);
          unplaced = null;
          placed = true;
        }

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
        if (!isCancelledRender(err) && !superseded()) {
          console.error(`Render error page ${pageNum}:`, err);
        }
      } finally {
        if (unplaced) {
          unplaced.width = 0;
          unplaced.height = 0;
        }
        void text?.cancel().catch(() => {});
        ahead?.drop();
        // Once the page is done: React's pass over the page boxes need not hold up its text layer.
        if (placed) setCanvasPages((prev) => (prev.has(pageNum) ? prev : new Set(prev).add(pageNum)));
      }
    },
    [glideTo],
  );

  // Every canvas holds 1.5² device pixels per CSS pixel of its page, 4.4 MB for a letter page at zoom 1:
  // a long document scrolled end to end would keep gigabytes. A page far from the view gives its
  // drawing back and goes back to its placeholder, keeping its size so the column does not move.
  const releasePage = useCallback((pageNum: number, box: HTMLElement) => {
    const canvas = box.querySelector<HTMLCanvasElement>(':scope > canvas');
    if (canvas) {
      // Shrinking frees the backing store now; a canvas merely taken out waits for the collector.
      canvas.width = 0;
      canvas.height = 0;
      canvas.remove();
    }
    box.querySelector(':scope > .viewer-text-layer')?.remove();
    delete box.dataset.renderedKey;
    // pdf.js keeps each drawn page's operator list; far pages hand theirs back as well.
    void docRef.current?.getPage(pageNum).then((page) => page.cleanup(), () => {});
    releasedSinceCleanup.current++;
    setCanvasPages((prev) => {
      if (!prev.has(pageNum)) return prev;
      const next = new Set(prev);
      next.delete(pageNum);
      return next;
    });
  }, []);

  // Asked of the hold, which makes it once no drawing runs on the document, the thumbnail column's
  // included: pdf.js refuses to clean up under a drawing, and a refused cleanup costs more than none.
  const cleanUpEnough = useCallback((pdf: PDFDocumentProxy) => {
    if (releasedSinceCleanup.current < CLEANUP_AFTER_RELEASES || docRef.current !== pdf) return;
    releasedSinceCleanup.current = 0;
    docHold.current?.cleanUp();
  }, []);

  // From now on a pass starts every near page; the pass that this load's first drawing held back runs now.
  const startNeighbours = useCallback(() => {
    if (firstDrawingOut.current) return;
    firstDrawingOut.current = true;
    renderAgain.current();
  }, []);

  /** Draws page n unless it is drawn for the current view already; answers when that drawing ends. */
  const renderPage = useCallback((pageNum: number): Promise<void> => {
    const pdf = docRef.current;
    const hold = docHold.current;
    const drawing = drawingRef.current;
    const running = drawing.get(pageNum);
    if (running) return running;
    const box = boxesRef.current.get(pageNum);
    const active = useAppStore.getState().getActiveTab();
    if (!pdf || !hold || !box || !active) return Promise.resolve();
    const { zoom: z, rotation: r } = active;
    const key = renderKey(z, r);
    if (box.dataset.renderedKey === key) return Promise.resolve();

    // A load started since makes this drawing moot: its box is gone and its document on the way out.
    const superseded = () => docRef.current !== pdf || drawingRef.current !== drawing;
    const run = hold.draw(() => drawPage(pdf, pageNum, box, z, r, key, superseded)).finally(() => {
      if (drawing.get(pageNum) === run) drawing.delete(pageNum);
      if (superseded()) return;
      // Passes leave a page being drawn alone; one whose drawing ends far from the view gives it back
      // now, since no pass may come once the scrolling has stopped.
      const viewer = viewerRef.current;
      if (viewer && box.isConnected && isBeyondKept(box.getBoundingClientRect(), viewer.getBoundingClientRect())) {
        releasePage(pageNum, box);
      }
      cleanUpEnough(pdf);
      // The zoom or rotation changed while this drawing ran, and the passes of that change skipped
      // the page: it ended with the old values, so look again.
      const now = useAppStore.getState().getActiveTab();
      if (now && renderKey(now.zoom, now.rotation) !== key) renderAgain.current();
      // Whatever came of it, the first drawing of a document lets what waits for it start: once the
      // frame that shows it is out, so that the waiting work does not hold that frame back.
      const release = releaseWaiting.current;
      if (release) {
        releaseWaiting.current = null;
        afterNextPaint(release);
      }
      // Likewise the other near pages.
      if (!firstDrawingOut.current) {
        afterNextPaint(() => {
          if (drawingRef.current === drawing) startNeighbours();
        });
      }
    });
    drawing.set(pageNum, run);
    return run;
  }, [drawPage, releasePage, startNeighbours, cleanUpEnough]);

  const releaseNow = useCallback(() => {
    const release = releaseWaiting.current;
    releaseWaiting.current = null;
    release?.();
  }, []);

  const renderVisible = useCallback(() => {
    const viewer = viewerRef.current;
    const pdf = docRef.current;
    // Nothing is drawn from the last tab's document into the new tab's boxes before the loading view.
    if (!pdf || !viewer || docData.current !== useAppStore.getState().getActiveTab()?.data) return;
    const view = viewer.getBoundingClientRect();
    const boxes = boxesRef.current;
    const near: number[] = [];
    const shown: number[] = [];
    const held: HeldPage[] = [];
    // The boxes are pages 1 to n down the column: the near ones follow the first whose bottom lies
    // below the window's top.
    const windowTop = view.top - (view.bottom - view.top);
    const from = 1 + firstBelow(boxes.size, (i) => (boxes.get(i + 1)?.getBoundingClientRect().bottom ?? Infinity) > windowTop);
    for (let pageNum = from; pageNum <= boxes.size; pageNum++) {
      const rect = boxes.get(pageNum)?.getBoundingClientRect();
      if (!rect || !isNearView(rect, view)) break;
      near.push(pageNum);
      if (isInView(rect, view)) shown.push(pageNum);
    }
    // Only the few boxes that hold a drawing can give one back; they come in page order.
    for (const canvas of viewer.querySelectorAll(':scope > .viewer-canvas-wrapper > .viewer-page > canvas')) {
      const box = canvas.parentElement as HTMLElement;
      const pageNum = Number(box.dataset.pageNumber);
      if (near.includes(pageNum) || boxes.get(pageNum) !== box) continue;
      const rect = box.getBoundingClientRect();
      held.push({ page: pageNum, top: rect.top, bottom: rect.bottom, drawing: drawingRef.current.has(pageNum) });
    }
    for (const pageNum of pagesToRelease(held, view)) {
      const box = boxesRef.current.get(pageNum);
      if (box) releasePage(pageNum, box);
    }
    const current = useAppStore.getState().getActiveTab()?.currentPage ?? 1;
    const starts = pagesToStart(near, shown, current, firstDrawingOut.current);
    if (starts.length === 0) {
      // Nothing to draw here, so nothing to wait for.
      releaseNow();
      firstDrawingOut.current = true;
    }
    for (const pageNum of starts) void renderPage(pageNum);
    // When every near page was drawn already, no drawing ends to clean up after the pages given back.
    cleanUpEnough(pdf);
  }, [renderPage, releasePage, releaseNow, cleanUpEnough]);

  useEffect(() => {
    renderAgain.current = renderVisible;
  }, [renderVisible]);

  const trackCurrentPage = useCallback(() => {
    if (programmaticScroll.current) return;
    const viewer = viewerRef.current;
    if (!viewer) return;
    // The closest top is that of the first box at or below the probe or of the one before it.
    const boxes = boxesRef.current;
    const probe = viewer.scrollTop + TRACKING_PROBE_PX;
    const topOf = (pageNum: number) => {
      const box = boxes.get(pageNum);
      return box ? contentTop(box, viewer) : Infinity;
    };
    const after = 1 + firstBelow(boxes.size, (i) => topOf(i + 1) >= probe);
    const tops = [after - 1, after]
      .filter((n) => n >= 1 && n <= boxes.size)
      .map((n) => [n, topOf(n)] as const);
    const tracked = pickTrackedPage(probe, tops);
    const store = useAppStore.getState();
    const active = store.getActiveTab();
    if (active && active.currentPage !== tracked) store.setCurrentPage(tracked);
    renderVisible();
  }, [renderVisible]);

  // What can wait does so until the first drawing of what this load brings. In a layout effect ahead
  // of the load's, so that the hold is in place before the load starts and before the thumbnail
  // column's effects of the same change run. A new hold takes over from the last one; when the
  // viewer goes, the unmount below lets go.
  useLayoutEffect(() => {
    if (!tabId || !data) return;
    releaseWaiting.current = holdUntilDrawn();
  }, [tabId, data]);

  // Loading: only the newest load may touch the viewer or the store. Started as the loading view is
  // committed rather than after it is painted: the worker then parses while that frame goes out.
  useLayoutEffect(() => {
    if (!tabId || !data) return;
    let stale = false;
    let settled = false;
    setLoading(true);
    setCanvasPages(new Set());
    setListed(0);
    drawingRef.current = new Map();
    earlyDrawing.current?.drop();
    earlyDrawing.current = null;
    firstDrawingOut.current = false;
    releasedSinceCleanup.current = 0;
    const hold = openDocument(data);
    hold.promise.then(
      (pdf) => {
        settled = true;
        if (stale) {
          hold.release();
          return;
        }
        const previous = docHold.current;
        docRef.current = pdf;
        docHold.current = hold;
        docData.current = data;
        previous?.release();
        // The current page is drawn from now on, while the page boxes are laid out; its drawing in its
        // box takes this over. A page that fails is reported by that drawing.
        const active = useAppStore.getState().getActiveTab();
        const first = active?.currentPage ?? 1;
        earlyDrawing.current?.drop();
        const early =
          active && first >= 1 && first <= pdf.numPages
            ? startEarlyDrawing(pdf, hold, first, active.zoom, active.rotation)
            : null;
        earlyDrawing.current = early;
        // The boxes go in once that drawing has its page and is under way, a round trip to the worker:
        // rendered and laid out first, they held the page's answer back by some 40 ms, and the worker
        // then made the page's operators only after that. A page that does not come in time waits no longer.
        let shown = false;
        const show = () => {
          if (shown || stale) return;
          shown = true;
          clearTimeout(showTimer);
          setDoc(pdf);
          useAppStore.getState().setNumPages(pdf.numPages);
          setLoading(false);
        };
        const showTimer = setTimeout(show, EARLY_PAGE_WAIT_MS);
        if (early) void early.started.then(show);
        else show();
      },
      (err: unknown) => {
        settled = true;
        hold.release();
        if (stale) return;
        console.error('Failed to load PDF:', err);
        releaseNow();
        const previous = docHold.current;
        docRef.current = null;
        docHold.current = null;
        docData.current = null;
        previous?.release();
        setDoc(null);
        setLoading(false);
      },
    );
    return () => {
      stale = true;
      // A load still under way is dropped at once; a finished one is released by whoever holds it.
      if (!settled) hold.release();
    };
  }, [tabId, data, releaseNow]);

  // Should the first drawing never end (a page pdf.js never answers for), nothing waits for good.
  useEffect(() => {
    if (loading) return;
    const timer = setTimeout(() => {
      releaseNow();
      startNeighbours();
    }, FIRST_DRAWING_WAIT_MS);
    return () => clearTimeout(timer);
  }, [loading, doc, releaseNow, startNeighbours]);

  // A thousand boxes laid out at once hold back the first drawing by about as long as it takes; the
  // boxes below the first screenful join once it is done. The boxes above stay where they are.
  useEffect(() => {
    if (numPages <= listed) return;
    return afterFirstDrawing(() => setListed(numPages));
  }, [tabId, data, numPages, listed]);

  // Release the held document, and let go of what waits for its drawing, when the viewer goes.
  useEffect(
    () => () => {
      releaseNow();
      clearTimeout(followTimer.current);
      earlyDrawing.current?.drop();
      earlyDrawing.current = null;
      docHold.current?.release();
      docHold.current = null;
      docRef.current = null;
    },
    [],
  );

  // A pass shortly after the document, zoom, rotation or page count settles.
  useEffect(() => {
    if (loading) return;
    const timer = setTimeout(renderVisible, SETTLE_PASS_MS);
    return () => clearTimeout(timer);
  }, [loading, doc, zoom, rotation, numPages, renderVisible]);

  // A new zoom, rotation or document makes every drawing stale; redraw the near pages next frame. Asked
  // for as the boxes are committed, so that frame is the one about to be painted, not the one after.
  useLayoutEffect(() => {
    for (const box of boxesRef.current.values()) delete box.dataset.renderedKey;
    const frame = requestAnimationFrame(renderVisible);
    return () => cancelAnimationFrame(frame);
  }, [doc, zoom, rotation, renderVisible]);

  // Follow the current page when something else changed it, and after every load. Not to the new
  // tab's page over the last tab's document: that glide would keep the one after the load from starting.
  useEffect(() => {
    const viewer = viewerRef.current;
    const box = boxesRef.current.get(currentPage);
    if (!doc || docData.current !== data || programmaticScroll.current || !viewer || !box) return;
    // After a load the current page is mostly in view already, so it is the one drawn first and the
    // glide only settles it at the top. Without compositing each frame of a glide paints the whole view
    // again, and those frames held up that drawing: such a glide waits for the first drawing to be out.
    // One to a page elsewhere starts now.
    if (!firstDrawingOut.current && isInView(box.getBoundingClientRect(), viewer.getBoundingClientRect())) {
      return afterFirstDrawing(() => {
        if (!programmaticScroll.current) glideTo(currentPage);
      });
    }
    glideTo(currentPage);
  }, [doc, data, currentPage, glideTo]);

  // Ctrl and the wheel zoom the page view instead of the whole web view.
  useEffect(() => {
    if (!viewerEl) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      const store = useAppStore.getState();
      const active = store.getActiveTab();
      if (active) store.setZoom(wheelZoom(active.zoom, event.deltaY));
    };
    viewerEl.addEventListener('wheel', onWheel, { passive: false });
    return () => viewerEl.removeEventListener('wheel', onWheel);
  }, [viewerEl]);

  if (!tabId) return null;

  if (loading) {
    return (
      <div className="loading">
        <div className="loading-spinner" />
        <div className="loading-text">{t('app.loadingPdf', 'Loading PDF...')}</div>
      </div>
    );
  }

  const boxCount = Math.min(numPages, Math.max(listed, currentPage + FIRST_BOXES));
  const boxes: ReactElement[] = [];
  for (let pageNum = 1; pageNum <= boxCount; pageNum++) {
    boxes.push(
      keptElement(boxElements.current, pageNum, PageBox, {
        pageNum,
        hasCanvas: canvasPages.has(pageNum),
        size: pageSizes.get(pageNum),
        tabId,
        annotationMode,
        boxRef: boxRef(pageNum),
      }),
    );
  }
  return (
    <div className="viewer" ref={setViewerNode} onScroll={trackCurrentPage}>
      <div className="viewer-canvas-wrapper">{boxes}</div>
    </div>
  );
}

export default Viewer;
