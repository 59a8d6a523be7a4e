import type { PDFDocumentProxy, RenderTask } from 'pdfjs-dist';
import type { DocumentTab } from '../shell/appStore';
import { holdUntilDrawn } from './firstDrawing';
import { setPagesWaiting, whenViewAtRest } from './pagesWaiting';
import type { PageColumn } from './pageColumn';
import type { PageGroups } from './pageGroups';
import type * as pageDrawing from './pageDrawing';
import type { EarlyDrawing } from './pageDrawing';
import type { ScrollFollower } from './scrollFollower';
import type { DocumentHold } from './sharedDocument';
import { DrawingTurns } from './drawingTurns';
import { firstBelow, isInView, isNearView, renderKey } from './viewerGeometry';

// Which pages of the shown document draw next, which give their drawings back, and when the document
// is cleaned up. The decisions are plain functions; the queue applies them to the column.

/**
 * The page of a render pass to draw before the others: the current page when it is near the view,
 * else the first page shown, else the first near page; null when no page is near.
 */
export function leadPage(near: readonly number[], shown: readonly number[], current: number): number | null {
  if (near.includes(current)) return current;
  return shown[0] ?? near[0] ?? null;
}

/** What a render pass knows of the near pages when it decides which to start. */
export interface PassView {
  /** The pages within the render window, in page order. */
  near: readonly number[];
  /** Those of them that show in the visible part. */
  shown: readonly number[];
  /** The tab's current page. */
  current: number;
  /** The near page at the view's centre (the nearest one when the centre falls between two); null without any. */
  centre: number | null;
  /** The reader last scrolled down (or has not scrolled yet) rather than up. */
  down: boolean;
  /** The frame holding the load's first drawing is out. */
  firstDrawingOut: boolean;
}

/**
 * The pages a render pass starts, in order. Drawings started together share the script thread and all
 * finish late, so until the frame holding a load's first drawing is out only the lead page starts: the
 * page the reader opened does not wait behind its neighbours. From then on every near page starts, none
 * waiting for another, so a page whose drawing never ends keeps no other page blank: first the page at
 * the view's centre, then the pages the reader is scrolling towards, nearest first, then those behind.
 */
export function pagesToStart({ near, shown, current, centre, down, firstDrawingOut }: PassView): number[] {
  const lead = leadPage(near, shown, current);
  if (lead === null) return [];
  if (!firstDrawingOut) return [lead];
  const first = centre !== null && near.includes(centre) ? centre : lead;
  const before = near.filter((n) => n < first).reverse();
  const after = near.filter((n) => n > first);
  return down ? [first, ...after, ...before] : [first, ...before, ...after];
}

/**
 * How many view heights above and below the visible part a drawn page may lie before its canvas is
 * let go: two beyond the render window, so a page scrolled just out of the window keeps its drawing
 * and scrolling back a little does not draw it again.
 */
export const RELEASE_VIEWS = 3;

/** Whether a page box lies wholly beyond the band whose drawings are kept. A view of no height keeps all. */
export function isBeyondKept(box: { top: number; bottom: number }, view: { top: number; bottom: number }): boolean {
  const height = view.bottom - view.top;
  if (height <= 0) return false;
  return box.bottom <= view.top - RELEASE_VIEWS * height || box.top >= view.bottom + RELEASE_VIEWS * height;
}

/** A page box holding a drawing, with its rectangle in screen coordinates. */
export interface HeldPage {
  page: number;
  top: number;
  bottom: number;
  /** A drawing into its canvas is under way. */
  drawing: boolean;
}

/**
 * The pages whose drawings to give back: those lying wholly beyond RELEASE_VIEWS view heights above or
 * below the visible part. A page being drawn is left to finish and gives its drawing back itself when it
 * ends that far away. A view of no height tells nothing about where the reader is, so nothing goes then.
 */
export function pagesToGiveBack(held: readonly HeldPage[], view: { top: number; bottom: number }): number[] {
  return held.filter((p) => !p.drawing && isBeyondKept(p, view)).map((p) => p.page);
}

/**
 * Pages given back between two cleanups of the whole document. Until the document is cleaned up,
 * pdf.js keeps much of what it made for the pages drawn and their text layers (its worker's caches, the
 * fonts): scrolling a 2,400-page text document end to end grew the web process by about 1 MiB a page,
 * until it gave out. A cleanup costs the fonts being read and sent again for the next drawings.
 */
export const CLEANUP_AFTER_GIVEN_BACK = 30;

/** Whether the pages given back since the last cleanup call for another. */
export function isCleanupDue(givenBack: number): boolean {
  return givenBack >= CLEANUP_AFTER_GIVEN_BACK;
}

/** Runs `fn` once the next frame is out: a task queued from a frame callback runs after that frame paints. */
export function afterNextPaint(fn: () => void): void {
  requestAnimationFrame(() => setTimeout(fn, 0));
}

/** The groups of page boxes within one view height of the view's visible part. */
function nearGroups(viewer: HTMLElement, view: DOMRect, windowTop: number): Set<HTMLElement> {
  const near = new Set<HTMLElement>();
  const groups = viewer.querySelector(':scope > .viewer-canvas-wrapper')?.children;
  if (!groups) return near;
  const first = firstBelow(groups.length, (i) => groups[i].getBoundingClientRect().bottom > windowTop);
  for (let i = first; i < groups.length; i++) {
    const group = groups[i] as HTMLElement;
    if (!isNearView(group.getBoundingClientRect(), view)) break;
    near.add(group);
  }
  return near;
}

/** The document the view shows, with the hold on it and the bytes it was loaded from. */
interface Shown {
  pdf: PDFDocumentProxy;
  hold: Pick<DocumentHold, 'draw' | 'cleanUp' | 'release'>;
  data: Uint8Array;
}

export interface QueueDeps {
  column: Pick<PageColumn, 'boxes' | 'setSize' | 'setHasCanvas'>;
  /** Which groups of boxes hold their boxes in the layout. */
  groups: Pick<PageGroups, 'isShown' | 'rectOf' | 'reveal' | 'showOnly'>;
  viewer(): HTMLElement | null;
  /** The active tab at this moment, not at the last rendering. */
  activeTab(): Pick<DocumentTab, 'data' | 'zoom' | 'rotation' | 'currentPage'> | undefined;
  follower: Pick<ScrollFollower, 'resized'>;
  /** The view leaves the document it showed for another: its hold is the callee's from now on. */
  leave(data: Uint8Array, hold: Shown['hold']): void;
  /** One page's drawing, its giving back and the early drawing (pageDrawing.ts). */
  pages: Pick<typeof pageDrawing, 'draw' | 'giveBack' | 'startEarlyDrawing'>;
  afterNextPaint?: (fn: () => void) => void;
  /** Runs a callback in the next animation frame (the drawings' turns). */
  frame?: (callback: () => void) => void;
}

/** Decides what the view draws next and gives back, and applies it to the column's page boxes. */
export class DrawingQueue {
  private shown: Shown | null = null;
  // The pages being drawn, each with its drawing. Replaced, not emptied, when a load starts: a drawing
  // of the old document then only clears its own map.
  private drawing = new Map<number, Promise<void>>();
  // Lets what waits for this load's first drawing start; null once called.
  private letWaitingStartNow: (() => void) | null = null;
  // The frame holding this load's first drawing is out, or was waited for long enough: passes start
  // every near page from then on (pagesToStart).
  private firstDrawingOut = false;
  // The scroll offset at the last pass, and whether the reader scrolled down to it.
  private lastScrollTop = 0;
  private down = true;
  // Pages given back since the shown document was last cleaned up.
  private givenBack = 0;
  // The current page's drawing started as the document arrived, until a drawing of the page takes it over.
  private early: EarlyDrawing | null = null;
  private readonly afterNextPaint: (fn: () => void) => void;
  // The order of the near pages at the last pass: the drawings under way run their slices in it.
  private order = new Map<number, number>();
  private readonly turns: DrawingTurns;
  // The drawings whose text layer waits for the view to rest, each with the end of its wait.
  private readonly restWaits = new Map<number, () => void>();
  // The drawings into canvases under way, each with the end of its turns.
  private readonly rendering = new Set<{ pageNum: number; task: Pick<RenderTask, 'onContinue' | 'cancel'>; end: () => void }>();

  constructor(private readonly deps: QueueDeps) {
    this.afterNextPaint = deps.afterNextPaint ?? afterNextPaint;
    this.turns = new DrawingTurns((n) => this.order.get(n) ?? Infinity, deps.frame);
  }

  /** The document shown, while it is the active tab's: the new tab's boxes get nothing of the last tab's. */
  get document(): PDFDocumentProxy | null {
    const shown = this.shown;
    return shown && shown.data === this.deps.activeTab()?.data ? shown.pdf : null;
  }

  /** Whether the document shown was loaded from `data`. */
  shows(data: Uint8Array | undefined): boolean {
    return this.shown !== null && this.shown.data === data;
  }

  /** Whether the first drawing of the document shown is out, or was waited for long enough. */
  get isFirstDrawingOut(): boolean {
    return this.firstDrawingOut;
  }

  /** What can wait does so until the first drawing of what a load brings; a new hold takes over from the last. */
  holdWaiting(): void {
    this.letWaitingStartNow = holdUntilDrawn();
  }

  /** Lets what waits for the first drawing start now. */
  letWaitingStart(): void {
    const start = this.letWaitingStartNow;
    this.letWaitingStartNow = null;
    start?.();
  }

  /** A load starts: nothing of the last document is drawn any more. */
  startLoad(): void {
    this.drawing = new Map();
    this.cancelRendering(() => true);
    for (const stopWaiting of this.restWaits.values()) stopWaiting();
    setPagesWaiting(0);
    this.dropEarly();
    this.firstDrawingOut = false;
    this.givenBack = 0;
  }

  /**
   * The load brought its document: the view shows it from now on, and the last one is left (`leave`). The current
   * page is drawn from now on, while the page boxes are laid out; its drawing in its box takes this over.
   * Answers whether that drawing started (false without one).
   */
  show(pdf: PDFDocumentProxy, hold: Shown['hold'], data: Uint8Array): Promise<boolean> {
    const previous = this.shown;
    this.shown = { pdf, hold, data };
    if (previous && previous.hold !== hold) this.deps.leave(previous.data, previous.hold);
    const active = this.deps.activeTab();
    const first = active?.currentPage ?? 1;
    this.dropEarly();
    if (!active || first < 1 || first > pdf.numPages) return Promise.resolve(false);
    this.early = this.deps.pages.startEarlyDrawing(pdf, hold, first, active.zoom, active.rotation);
    return this.early.started;
  }

  /** The load failed, or the view goes: nothing is shown, and nothing waits for a drawing. */
  clear(): void {
    this.cancelRendering(() => true);
    this.letWaitingStart();
    setPagesWaiting(0);
    this.dropEarly();
    const previous = this.shown;
    this.shown = null;
    previous?.hold.release();
  }

  /** From now on a pass starts every near page; the pass that the first drawing held back runs now. */
  startNeighbours(): void {
    if (this.firstDrawingOut) return;
    this.firstDrawingOut = true;
    this.pass();
  }

  /** Every drawing is stale: a new zoom, rotation or document. */
  forgetKeys(): void {
    for (const box of this.deps.column.boxes.values()) delete box.dataset.renderedKey;
  }

  /** A render pass: gives back the drawings far from the view and starts the near pages not drawn for it. */
  pass(): void {
    const viewer = this.deps.viewer();
    const pdf = this.document;
    if (!pdf || !viewer) return;
    const view = viewer.getBoundingClientRect();
    const boxes = this.deps.column.boxes;
    const { groups } = this.deps;
    const windowTop = view.top - (view.bottom - view.top);
    // The groups near the view show their boxes before any box is read: a box of a group not shown has
    // no rectangle of its own, and showing a group after the reading would lay the view out again.
    groups.showOnly(nearGroups(viewer, view, windowTop));
    const near: number[] = [];
    const shown: number[] = [];
    const held: HeldPage[] = [];
    // The boxes are pages 1 to n down the column: the near ones follow the first whose bottom lies
    // below the window's top.
    const middle = (view.top + view.bottom) / 2;
    let centre: number | null = null;
    let centreDistance = Infinity;
    const rectOf = (pageNum: number) => {
      const box = boxes.get(pageNum);
      return box && groups.rectOf(box);
    };
    const from = 1 + firstBelow(boxes.size, (i) => (rectOf(i + 1)?.bottom ?? Infinity) > windowTop);
    for (let pageNum = from; pageNum <= boxes.size; pageNum++) {
      const rect = rectOf(pageNum);
      if (!rect || !isNearView(rect, view)) break;
      near.push(pageNum);
      if (isInView(rect, view)) shown.push(pageNum);
      const distance = Math.max(0, rect.top - middle, middle - rect.bottom);
      if (distance < centreDistance) {
        centre = pageNum;
        centreDistance = distance;
      }
    }
    if (viewer.scrollTop !== this.lastScrollTop) this.down = viewer.scrollTop > this.lastScrollTop;
    this.lastScrollTop = viewer.scrollTop;
    // Only the few boxes that hold a drawing can give one back; they come in page order.
    for (const canvas of viewer.querySelectorAll(':scope > .viewer-canvas-wrapper > .viewer-group > .viewer-page > canvas')) {
      const box = canvas.parentElement as HTMLElement;
      const pageNum = Number(box.dataset.pageNumber);
      if (near.includes(pageNum) || boxes.get(pageNum) !== box) continue;
      const rect = groups.rectOf(box);
      held.push({ page: pageNum, top: rect.top, bottom: rect.bottom, drawing: this.drawing.has(pageNum) });
    }
    for (const pageNum of pagesToGiveBack(held, view)) {
      const box = boxes.get(pageNum);
      if (box) this.giveBackPage(pageNum, box);
    }
    const current = this.deps.activeTab()?.currentPage ?? 1;
    const starts = pagesToStart({ near, shown, current, centre, down: this.down, firstDrawingOut: this.firstDrawingOut });
    this.order = new Map(starts.map((n, i) => [n, i]));
    // A drawing whose page left the render window would only be given back: it goes now, and its turns
    // go to the pages the reader is coming to. Without a key the page is drawn when it comes near again.
    this.cancelRendering((n) => !near.includes(n));
    for (const [n, stopWaiting] of this.restWaits) if (!near.includes(n)) stopWaiting();
    if (starts.length === 0) {
      // Nothing to draw here, so nothing to wait for.
      this.letWaitingStart();
      this.firstDrawingOut = true;
    }
    for (const pageNum of starts) void this.drawPage(pageNum);
    // When every near page was drawn already, no drawing ends to clean up after the pages given back.
    this.cleanUpIfDue(pdf);
  }

  /** Draws page n unless it is drawn for the current view already; answers when that drawing ends. */
  drawPage(pageNum: number): Promise<void> {
    const shown = this.shown;
    const drawing = this.drawing;
    const running = drawing.get(pageNum);
    if (running) return running;
    const box = this.deps.column.boxes.get(pageNum);
    const active = this.deps.activeTab();
    if (!shown || !box || !active) return Promise.resolve();
    const { pdf, hold } = shown;
    const { zoom, rotation } = active;
    const key = renderKey(zoom, rotation);
    if (box.dataset.renderedKey === key) return Promise.resolve();

    const superseded = () => this.shown?.pdf !== pdf || this.drawing !== drawing;
    const host = {
      superseded,
      isNear: (el: HTMLElement) => {
        const viewer = this.deps.viewer();
        // A box whose group is not shown was not near at the last pass; should it be now, the next pass draws it.
        return !viewer || (this.deps.groups.isShown(el) && isNearView(el.getBoundingClientRect(), viewer.getBoundingClientRect()));
      },
      takeEarly: (n: number) => {
        const early = this.early;
        if (!early || early.pdf !== pdf || early.pageNum !== n) return null;
        this.early = null;
        return early;
      },
      sized: (n: number, size: { w: number; h: number }) => {
        this.deps.groups.reveal(box);
        this.deps.column.setSize(n, size);
      },
      resized: (n: number, el: HTMLElement, before: DOMRect) => this.deps.follower.resized(n, el, before),
      placed: (n: number) => this.deps.column.setHasCanvas(n, true),
      // The first drawing of a document is the one the reader waits for, scrolled or not. A page that
      // leaves the render window meanwhile waits no longer, so that its drawing can be given back.
      atRest: () => {
        if (!this.firstDrawingOut) return Promise.resolve();
        return new Promise<void>((resolve) => {
          this.restWaits.set(pageNum, resolve);
          void whenViewAtRest().then(resolve);
        }).finally(() => this.restWaits.delete(pageNum));
      },
      rendering: (n: number, task: Pick<RenderTask, 'onContinue' | 'cancel'>) => {
        if (superseded()) return;
        const entry = { pageNum: n, task, end: this.turns.take(n, task) };
        this.rendering.add(entry);
        void run.finally(() => {
          entry.end();
          this.rendering.delete(entry);
        });
      },
    };
    const run = hold.draw(() => this.deps.pages.draw({ pdf, pageNum, box, zoom, rotation, key }, host)).finally(() => {
      if (drawing.get(pageNum) === run) drawing.delete(pageNum);
      if (superseded()) return;
      setPagesWaiting(drawing.size);
      // Passes leave a page being drawn alone; one whose drawing ends far from the view gives it back
      // now, since no pass may come once the scrolling has stopped.
      const viewer = this.deps.viewer();
      if (viewer && box.isConnected && isBeyondKept(this.deps.groups.rectOf(box), viewer.getBoundingClientRect())) {
        this.giveBackPage(pageNum, box);
      }
      this.cleanUpIfDue(pdf);
      // The zoom or rotation changed while this drawing ran, and the passes of that change skipped
      // the page: it ended with the old values, so look again.
      const now = this.deps.activeTab();
      if (now && renderKey(now.zoom, now.rotation) !== key) this.pass();
      // Whatever came of it, the first drawing of a document lets what waits for it start: once the
      // frame that shows it is out, so that the waiting work does not hold that frame back.
      const start = this.letWaitingStartNow;
      if (start) {
        this.letWaitingStartNow = null;
        this.afterNextPaint(start);
      }
      // Likewise the other near pages.
      if (!this.firstDrawingOut) {
        this.afterNextPaint(() => {
          if (this.drawing === drawing) this.startNeighbours();
        });
      }
    });
    drawing.set(pageNum, run);
    setPagesWaiting(drawing.size);
    return run;
  }

  /** Cancels the drawings into canvases under way of the pages that `which` picks. */
  private cancelRendering(which: (pageNum: number) => boolean): void {
    for (const entry of [...this.rendering]) {
      if (!which(entry.pageNum)) continue;
      entry.end();
      this.rendering.delete(entry);
      entry.task.cancel();
    }
  }

  /** Page n's box goes back to its placeholder, and pdf.js lets go of what it kept for the page. */
  private giveBackPage(pageNum: number, box: HTMLElement): void {
    this.deps.pages.giveBack(box);
    // pdf.js keeps each drawn page's operator list; far pages hand theirs back as well.
    void this.shown?.pdf.getPage(pageNum).then((page) => page.cleanup(), () => {});
    this.givenBack++;
    this.deps.column.setHasCanvas(pageNum, false);
  }

  // Asked of the hold, which makes it once no drawing runs on the document, the thumbnail column's
  // included: pdf.js refuses to clean up under a drawing, and a refused cleanup costs more than none.
  private cleanUpIfDue(pdf: PDFDocumentProxy): void {
    if (!isCleanupDue(this.givenBack) || this.shown?.pdf !== pdf) return;
    this.givenBack = 0;
    this.shown.hold.cleanUp();
  }

  private dropEarly(): void {
    this.early?.drop();
    this.early = null;
  }
}
