/** Size of a page in CSS px at the tab's zoom and the displayed rotation. */
export interface PageSize {
  w: number;
  h: number;
}

/** Canvases carry 1.5 device pixels per CSS pixel whatever the screen's ratio. */
export const RENDER_SCALE = 1.5;

/** How far below the top of the view the page-tracking probe sits. */
export const TRACKING_PROBE_PX = 100;

export const WHEEL_ZOOM_STEP = 0.1;

/** Key of one drawing: zoom and rotation in their shortest decimal form ("1-0", "1.15-90"). */
export function renderKey(zoom: number, rotation: number): string {
  return `${String(zoom)}-${String(rotation)}`;
}

/** The page's own rotation plus the view rotation; getViewport replaces rather than adds. */
export function displayedRotation(pageRotate: number, viewRotation: number): number {
  return (((pageRotate + viewRotation) % 360) + 360) % 360;
}

/** Whether a page box shows in the visible part of the view, if only in part. */
export function isInView(box: { top: number; bottom: number }, view: { top: number; bottom: number }): boolean {
  return box.bottom > view.top && box.top < view.bottom;
}

/** Whether a page box lies within one view height above or below the visible part. */
export function isNearView(box: { top: number; bottom: number }, view: { top: number; bottom: number }): boolean {
  const height = view.bottom - view.top;
  return box.bottom > view.top - height && box.top < view.bottom + height;
}

/**
 * The first of `count` items laid out one after another down the column for which `isBelow` holds,
 * or `count` when it holds for none: once an item lies below an edge, every later one does too. The
 * viewer's passes and page tracking look at a few page boxes found this way instead of measuring every
 * box of a long document on each scroll event.
 */
export function firstBelow(count: number, isBelow: (index: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (isBelow(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * The page whose top is closest to the probe; ties go to the earlier page.
 * `tops` are [page number, top within the scrolled content] in page order.
 */
export function pickTrackedPage(probe: number, tops: ReadonlyArray<readonly [number, number]>): number {
  let best = 1;
  let bestDistance = Infinity;
  for (const [page, top] of tops) {
    const distance = Math.abs(probe - top);
    if (distance < bestDistance) {
      best = page;
      bestDistance = distance;
    }
  }
  return best;
}

/** Wheel turned towards the user (positive delta) zooms out; the store clamps the result. */
export function wheelZoom(zoom: number, deltaY: number): number {
  return deltaY > 0 ? zoom - WHEEL_ZOOM_STEP : zoom + WHEEL_ZOOM_STEP;
}

/**
 * Scroll offset that shows an item whole with the least movement, or null when it
 * is already whole in view. Coordinates are within the scrolled content.
 */
export function nearestScrollTop(
  item: { top: number; bottom: number },
  scrollTop: number,
  viewHeight: number,
): number | null {
  if (item.top < scrollTop) return item.top;
  if (item.bottom > scrollTop + viewHeight) {
    // An item taller than the view shows its top.
    return Math.min(item.top, item.bottom - viewHeight);
  }
  return null;
}

/**
 * How far to move the scroll offset when a page box changes height, so that what the view shows
 * stays put: only a box wholly above the view's top moves the content below it into or out of view.
 */
export function anchorShift(before: { bottom: number; height: number }, heightAfter: number, viewTop: number): number {
  return before.bottom <= viewTop ? heightAfter - before.height : 0;
}
