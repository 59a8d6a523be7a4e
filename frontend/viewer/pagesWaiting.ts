// Whether a page of the view waits for its drawing. The thumbnail column draws on the same script thread
// and the same worker as the view, so it draws a thumbnail only while none does and the view is at
// rest: a reader who scrolls sees the pages, and as many frames of them as the web view can paint,
// before the thumbnails.

/**
 * How long a thumbnail waits at most after the last page of the view was drawn: a page whose drawing
 * never ends must not keep the column empty, but a reader who scrolls on, whose pages keep being
 * drawn one after another, sees them before any thumbnail.
 */
export const THUMBNAIL_PATIENCE_MS = 3000;

interface Waker {
  wake(): void;
  /** A page of the view was drawn: the patience starts again. */
  again(): void;
}

/** How long after the view last moved it counts as at rest. */
export const SCROLL_REST_MS = 300;

let waiting = 0;
let wakers: Waker[] = [];
let atRest = true;
let restTimer: ReturnType<typeof setTimeout> | undefined;
let restWaiters: Array<() => void> = [];

/** The view moved: thumbnails wait until it has been at rest for a while. */
export function noteViewScrolled(): void {
  atRest = false;
  clearTimeout(restTimer);
  restTimer = setTimeout(() => {
    atRest = true;
    const waiters = restWaiters;
    restWaiters = [];
    for (const resolve of waiters) resolve();
  }, SCROLL_REST_MS);
}

/** Resolves once the view has been at rest for SCROLL_REST_MS. */
export function whenViewAtRest(): Promise<void> {
  return atRest ? Promise.resolve() : new Promise((resolve) => restWaiters.push(resolve));
}

/**
 * Whether the next thumbnail may be drawn, with `pagesWaiting` view pages waiting, `sinceDrawnMs` after
 * the last of the view's drawings ended (or the thumbnail began to wait, if later).
 */
export function mayDrawThumbnail(pagesWaiting: number, sinceDrawnMs: number): boolean {
  return pagesWaiting === 0 || sinceDrawnMs >= THUMBNAIL_PATIENCE_MS;
}

/** The view's pages being drawn now; the view says so whenever the count changes. */
export function setPagesWaiting(count: number): void {
  const ended = count < waiting;
  waiting = count;
  if (count > 0) {
    if (ended) for (const w of wakers) w.again();
    return;
  }
  const wake = wakers;
  wakers = [];
  for (const w of wake) w.wake();
}

/**
 * Resolves once no page of the view waits for its drawing (or once the patience is over) and the view
 * is at rest.
 */
export async function whenNoPageWaits(): Promise<void> {
  await whenViewAtRest();
  await whenDrawn();
  await whenViewAtRest();
}

function whenDrawn(): Promise<void> {
  if (mayDrawThumbnail(waiting, 0)) return Promise.resolve();
  return new Promise((resolve) => {
    let timer = setTimeout(wake, THUMBNAIL_PATIENCE_MS);
    function wake() {
      clearTimeout(timer);
      wakers = wakers.filter((w) => w !== waker);
      resolve();
    }
    const waker: Waker = {
      wake,
      again() {
        clearTimeout(timer);
        timer = setTimeout(wake, THUMBNAIL_PATIENCE_MS);
      },
    };
    wakers.push(waker);
  });
}
