// Whether a page of the view waits for its drawing. The thumbnail column draws on the same script thread
// and the same worker as the view, so it draws a thumbnail only while none does: a reader who scrolls
// sees the pages before the thumbnails.

/** How long a thumbnail waits at most: a page whose drawing never ends must not keep the column empty. */
export const THUMBNAIL_PATIENCE_MS = 3000;

let waiting = 0;
let wakers: Array<() => void> = [];

/** Whether the next thumbnail may be drawn, with `pagesWaiting` view pages waiting after `waitedMs`. */
export function mayDrawThumbnail(pagesWaiting: number, waitedMs: number): boolean {
  return pagesWaiting === 0 || waitedMs >= THUMBNAIL_PATIENCE_MS;
}

/** The view's pages being drawn now; the view says so whenever the count changes. */
export function setPagesWaiting(count: number): void {
  waiting = count;
  if (count > 0) return;
  const wake = wakers;
  wakers = [];
  for (const w of wake) w();
}

/** Resolves once no page of the view waits for its drawing, or once the patience is over. */
export function whenNoPageWaits(): Promise<void> {
  if (mayDrawThumbnail(waiting, 0)) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(done, THUMBNAIL_PATIENCE_MS);
    function done() {
      clearTimeout(timer);
      wakers = wakers.filter((w) => w !== done);
      resolve();
    }
    wakers.push(done);
  });
}
