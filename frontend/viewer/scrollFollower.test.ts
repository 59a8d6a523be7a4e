// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FOLLOW_QUIET_MS, ScrollFollower } from './scrollFollower';

/** A view 800 px high and a column of `count` boxes, page n's top at `tops[n - 1]` within the content. */
function column(tops: number[], height = 800) {
  const viewer = document.createElement('div');
  const scrollTo = vi.fn((options: { top: number }) => {
    viewer.scrollTop = options.top;
  });
  viewer.scrollTo = scrollTo as unknown as typeof viewer.scrollTo;
  viewer.getBoundingClientRect = () => ({ top: 0, bottom: 800, height: 800 }) as DOMRect;
  const heights = tops.map(() => height);
  const boxes = new Map<number, HTMLElement>();
  tops.forEach((_, i) => {
    const box = document.createElement('div');
    box.getBoundingClientRect = () => {
      const y = tops[i] - viewer.scrollTop;
      return { top: y, bottom: y + heights[i], height: heights[i] } as DOMRect;
    };
    boxes.set(i + 1, box);
  });
  let currentPage = 1;
  const setCurrentPage = vi.fn((n: number) => (currentPage = n));
  const settled = vi.fn();
  const follower = new ScrollFollower({
    viewer: () => viewer,
    boxes,
    groups: { rectOf: (box) => box.getBoundingClientRect(), reveal: () => {} },
    store: () => ({ getActiveTab: () => ({ currentPage }) as never, setCurrentPage }),
    settled,
  });
  return { viewer, scrollTo, boxes, tops, heights, setCurrentPage, settled, follower };
}

const evenTops = (count: number) => Array.from({ length: count }, (_, i) => i * 1000);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('page tracking', () => {
  it.each([
    ['at the top', 0, 1],
    ['the probe just past page 2', 920, 2],
    // The probe at 1400 + 100 lies halfway between the tops of pages 2 and 3: the earlier page wins.
    ['halfway between two tops', 1400, 2],
    ['just past halfway', 1401, 3],
    ['past the last top', 9000, 6],
  ])('makes the page nearest the probe current: %s', (_label, scrollTop, page) => {
    const c = column(evenTops(6));
    c.viewer.scrollTop = scrollTop;
    expect(c.follower.track()).toBe(true);
    expect(c.setCurrentPage.mock.calls).toEqual(page === 1 ? [] : [[page]]);
  });

  it('takes page 1 without any box', () => {
    const c = column([]);
    c.viewer.scrollTop = 500;
    expect(c.follower.track()).toBe(true);
    expect(c.setCurrentPage).not.toHaveBeenCalled();
  });
});

describe('the glide', () => {
  it("scrolls smoothly to its page's top and ignores the view's scrolling for the quiet time after", () => {
    const c = column(evenTops(6));
    c.follower.glideTo(4);
    expect(c.scrollTo.mock.calls).toEqual([[{ top: 3000, behavior: 'smooth' }]]);
    expect(c.follower.following).toBe(true);

    c.viewer.scrollTop = 5000;
    expect(c.follower.track()).toBe(false);
    vi.advanceTimersByTime(FOLLOW_QUIET_MS - 1);
    expect(c.follower.track()).toBe(false);
    expect(c.settled).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(c.follower.following).toBe(false);
    // The pages the glide reached are looked at without waiting for a scroll.
    expect(c.settled).toHaveBeenCalledTimes(1);
    expect(c.follower.track()).toBe(true);
    expect(c.setCurrentPage).toHaveBeenCalledWith(6);
  });

  it('starts the quiet time again with a new glide, and stops it when the view goes', () => {
    const c = column(evenTops(6));
    c.follower.glideTo(2);
    vi.advanceTimersByTime(400);
    c.follower.glideTo(3);
    vi.advanceTimersByTime(400);
    expect(c.follower.following).toBe(true);
    vi.advanceTimersByTime(100);
    expect(c.settled).toHaveBeenCalledTimes(1);

    c.follower.glideTo(5);
    c.follower.stop();
    vi.advanceTimersByTime(FOLLOW_QUIET_MS);
    expect(c.settled).toHaveBeenCalledTimes(1);
  });

  it('puts a page at the top at once for a document coming in, tracking on as before', () => {
    const c = column(evenTops(6));
    c.follower.jumpTo(5);
    expect(c.viewer.scrollTop).toBe(4000);
    expect(c.scrollTo).not.toHaveBeenCalled();
    expect(c.follower.following).toBe(false);
    expect(c.follower.track()).toBe(true);
  });

  it('does nothing for a page without a box', () => {
    const c = column(evenTops(2));
    c.follower.glideTo(7);
    expect(c.scrollTo).not.toHaveBeenCalled();
    expect(c.follower.following).toBe(false);
  });
});

describe('a page box that changes height', () => {
  /** Page n grows from 400 to 792 px: the boxes below it move down by the growth. */
  function grow(c: ReturnType<typeof column>, pageNum: number) {
    const before = c.boxes.get(pageNum)!.getBoundingClientRect();
    c.heights[pageNum - 1] = 792;
    for (let i = pageNum; i < c.tops.length; i++) c.tops[i] += 392;
    c.follower.resized(pageNum, c.boxes.get(pageNum)!, before);
  }

  it.each([
    ['wholly above the view moves the offset by its growth', 2000, 2, 2000 + 392],
    ['in view leaves the offset alone', 2000, 6, 2000],
    ['below the view leaves the offset alone', 0, 4, 0],
  ])('%s', (_label, scrollTop, pageNum, after) => {
    const c = column([0, 424, 848, 1272, 1696, 2120], 400);
    c.viewer.scrollTop = scrollTop;
    grow(c, pageNum);
    expect(c.viewer.scrollTop).toBe(after);
  });

  it('aims a glide again when a page above its page grows, in view or above it', () => {
    const c = column([0, 424, 848, 1272, 1696, 2120], 400);
    const scrollTo = c.scrollTo;
    // The glide has not moved the view yet: page 1 grows in view and moves page 5 down.
    scrollTo.mockImplementation(() => {});
    c.follower.glideTo(5);
    grow(c, 1);
    expect(scrollTo.mock.calls).toEqual([[{ top: 1696, behavior: 'smooth' }], [{ top: 1696 + 392, behavior: 'smooth' }]]);
    // A page below it does not move it.
    grow(c, 6);
    expect(scrollTo).toHaveBeenCalledTimes(2);
  });
});
