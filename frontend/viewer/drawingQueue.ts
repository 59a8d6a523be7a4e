// Which pages a render pass starts, in which order, and which drawings it gives back. Kept apart from
// the viewer component so that the order and the memory it holds can be reasoned about and tested alone.

/** A rectangle in screen coordinates; only its vertical extent matters here. */
export interface Span {
  top: number;
  bottom: number;
}

/** Whether a page box lies within one view height above or below the visible part. */
export function isNearView(box: Span, view: Span): boolean {
  const height = view.bottom - view.top;
  return box.bottom > view.top - height && box.top < view.bottom + height;
}

/**
 * The page of a render pass to draw before the others: the current page when it is near the view,
 * else the first page shown, else the first near page; null when no page is near.
 */
export function leadPage(near: readonly number[], shown: readonly number[], current: number): number | null {
  if (near.includes(current)) return current;
  return shown[0] ?? near[0] ?? null;
}

/**
 * The order in which a pass starts its near pages. Until the frame holding a document's first drawing
 * is out, only the lead page starts: drawings started together share the script thread and all finish
 * late, and the page the reader opened should not wait behind its neighbours. From then on every near
 * page starts at once, the lead first, and none waits for another, so a page whose drawing never ends
 * keeps no other page blank.
 */
export class DrawingQueue {
  private firstShown = false;

  /** A document was loaded: its passes start only their lead page until `firstDrawingShown`. */
  restart(): void {
    this.firstShown = false;
  }

  /** The frame showing the first drawing is out, or was waited for long enough. */
  firstDrawingShown(): void {
    this.firstShown = true;
  }

  get waitingForFirstDrawing(): boolean {
    return !this.firstShown;
  }

  /** The pages to start now, in order; `near` and `shown` in page order. */
  pagesToStart(near: readonly number[], shown: readonly number[], current: number): number[] {
    const lead = leadPage(near, shown, current);
    if (lead === null) return [];
    if (!this.firstShown) return [lead];
    return [lead, ...near.filter((n) => n !== lead)];
  }
}

/**
 * How many view heights above and below the visible part a drawn page may lie before its canvas is
 * let go: two beyond the render window, so a page scrolled just out of the window keeps its drawing
 * and scrolling back a little does not draw it again.
 */
export const RELEASE_VIEWS = 3;

/** Whether a page box lies wholly beyond the band whose drawings are kept. A view of no height keeps all. */
export function isBeyondKept(box: Span, view: Span): boolean {
  const height = view.bottom - view.top;
  if (height <= 0) return false;
  return box.bottom <= view.top - RELEASE_VIEWS * height || box.top >= view.bottom + RELEASE_VIEWS * height;
}

/** A page box holding a drawing, with its rectangle in screen coordinates. */
export interface HeldPage extends Span {
  page: number;
  /** A drawing into its canvas is under way. */
  drawing: boolean;
}

/**
 * The pages whose drawings to let go: those lying wholly beyond RELEASE_VIEWS view heights above or
 * below the visible part. A page being drawn is left to finish and lets its drawing go when it ends
 * that far away (`isBeyondKept`).
 */
export function pagesToRelease(held: readonly HeldPage[], view: Span): number[] {
  return held.filter((p) => !p.drawing && isBeyondKept(p, view)).map((p) => p.page);
}
