import type { AppState } from '../shell/appStore';
import type { PageGroups } from './pageGroups';
import { TRACKING_PROBE_PX, anchorShift, firstBelow, pickTrackedPage } from './viewerGeometry';

/** How long the view ignores its own scroll events after gliding to a page. */
export const FOLLOW_QUIET_MS = 500;

/** Top of an element within the scrolled content of `scroller`. */
export function contentTop(el: Element, scroller: HTMLElement): number {
  return el.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
}

export interface FollowerDeps {
  viewer(): HTMLElement | null;
  /** The page boxes now in the view, by page number, pages 1 to n down the column. */
  boxes: ReadonlyMap<number, HTMLElement>;
  /** Which groups of boxes hold their boxes in the layout. */
  groups: Pick<PageGroups, 'rectOf' | 'reveal'>;
  store(): Pick<AppState, 'getActiveTab' | 'setCurrentPage'>;
  /** The quiet time after a glide is over: the pages it reached may not be drawn yet. */
  settled(): void;
}

/**
 * Keeps the tab's current page and the scroll position in step: the page nearest the probe becomes
 * current as the reader scrolls, and the view glides to a page that something else made current. Its
 * own scrolling is ignored while it glides and for a quiet time after.
 */
export class ScrollFollower {
  private quiet = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  // The page the view is gliding to, while it glides.
  private target: number | null = null;

  constructor(private readonly deps: FollowerDeps) {}

  /** Set while the view follows a change of the current page: page tracking does nothing then. */
  get following(): boolean {
    return this.quiet;
  }

  /** Glides the view until page n's top meets the view's top, ignoring its own scrolling meanwhile. */
  glideTo(pageNum: number): void {
    const viewer = this.deps.viewer();
    const box = this.deps.boxes.get(pageNum);
    if (!viewer || !box) return;
    this.deps.groups.reveal(box);
    this.quiet = true;
    this.target = pageNum;
    viewer.scrollTo({ top: contentTop(box, viewer), behavior: 'smooth' });
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.quiet = false;
      this.target = null;
      // Scroll events were ignored during the glide, so the pages it reached may not be drawn yet.
      this.deps.settled();
    }, FOLLOW_QUIET_MS);
  }

  /**
   * Puts page n's top at the view's top at once, as a document comes in: the glide that follows a load
   * then only settles the page, instead of crossing the whole column and laying out every page on the way.
   */
  jumpTo(pageNum: number): void {
    const viewer = this.deps.viewer();
    const box = this.deps.boxes.get(pageNum);
    if (!viewer || !box) return;
    this.deps.groups.reveal(box);
    viewer.scrollTop = contentTop(box, viewer);
  }

  /**
   * One step of page tracking on a scroll event: the page whose top is nearest the probe becomes
   * current. Answers false, doing nothing, while the view follows a change of its own.
   */
  track(): boolean {
    if (this.quiet) return false;
    const viewer = this.deps.viewer();
    if (!viewer) return false;
    // The closest top is that of the first box at or below the probe or of the one before it.
    const { boxes, groups } = this.deps;
    const probe = viewer.scrollTop + TRACKING_PROBE_PX;
    const viewTop = viewer.getBoundingClientRect().top - viewer.scrollTop;
    // A box of a group not shown counts at its group's top: far from the probe, as the groups near the
    // view are shown.
    const topOf = (pageNum: number) => {
      const box = boxes.get(pageNum);
      return box ? groups.rectOf(box).top - viewTop : Infinity;
    };
    const after = 1 + firstBelow(boxes.size, (i) => topOf(i + 1) >= probe);
    const tops = [after - 1, after].filter((n) => n >= 1 && n <= boxes.size).map((n) => [n, topOf(n)] as const);
    const tracked = pickTrackedPage(probe, tops);
    const store = this.deps.store();
    const active = store.getActiveTab();
    if (active && active.currentPage !== tracked) store.setCurrentPage(tracked);
    return true;
  }

  /**
   * Page n's box changed height from `before`. The web view has no scroll anchoring: a page above the view
   * that changes height would move everything shown, so the scroll offset takes up the change. A glide
   * heads for where its page was when it began; setting the offset stops it, and a page above its page
   * that changes height moves that page, even one in view that the offset leaves alone: either way it
   * goes on to where its page is now.
   */
  resized(pageNum: number, box: Element, before: DOMRect): void {
    const viewer = this.deps.viewer();
    if (!viewer) return;
    const heightAfter = box.getBoundingClientRect().height;
    const shift = anchorShift(before, heightAfter, viewer.getBoundingClientRect().top);
    if (shift !== 0) viewer.scrollTop += shift;
    const target = this.target;
    if (target !== null && (shift !== 0 || (pageNum < target && heightAfter !== before.height))) this.glideTo(target);
  }

  /** The view goes: no quiet time ends after it. */
  stop(): void {
    clearTimeout(this.timer);
  }
}
