import { describe, expect, it } from 'vitest';
import { DrawingQueue, isNearView, leadPage, pagesToRelease } from './drawingQueue';

describe('render window', () => {
  const view = { top: 100, bottom: 900 }; // height 800: pages from -700 to 1700 count
  it.each([
    ['inside the view', 200, 600, true],
    ['reaching just into the upper margin', -1300, -699, true],
    ['ending exactly at the upper limit', -1500, -700, false],
    ['just within the lower margin', 1699, 2100, true],
    ['starting exactly at the lower limit', 1700, 2100, false],
  ])('a box %s', (_label, top, bottom, near) => {
    expect(isNearView({ top, bottom }, view)).toBe(near);
  });
});

describe('the page a pass draws first', () => {
  it.each([
    ['the current page, when near', [1, 2, 3, 4], [1, 2], 2, 2],
    ['the current page, even when only in the margin', [3, 4, 5, 6], [4, 5], 6, 6],
    ['the first page shown, when the current one is far', [3, 4, 5, 6], [4, 5], 9, 4],
    ['the first near page, when none is shown', [7, 8], [], 1, 7],
    ['nothing, when no page is near', [], [], 1, null],
  ])('is %s', (_label, near, shown, current, lead) => {
    expect(leadPage(near, shown, current)).toBe(lead);
  });
});

describe('releasing drawings far from the view', () => {
  const view = { top: 100, bottom: 900 }; // height 800: pages wholly above -2300 or below 3300 go
  it.each([
    ['inside the view', 200, 600, false, false],
    ['just outside the render window above', -1500, -700, false, false],
    ['reaching into the kept band above', -2700, -2299, false, false],
    ['ending exactly at the upper limit', -3100, -2300, false, true],
    ['far above', -9000, -8200, false, true],
    ['far above but still being drawn', -9000, -8200, true, false],
    ['starting just inside the kept band below', 3299, 4100, false, false],
    ['starting exactly at the lower limit', 3300, 4100, false, true],
    ['far below', 20000, 20800, false, true],
  ])('a page %s', (_label, top, bottom, drawing, released) => {
    expect(pagesToRelease([{ page: 7, top, bottom, drawing }], view)).toEqual(released ? [7] : []);
  });

  it('answers the far pages of a column in page order', () => {
    const column = Array.from({ length: 10 }, (_, i) => {
      const top = (i - 4) * 1000; // page 5 at the view's top
      return { page: i + 1, top, bottom: top + 800, drawing: false };
    });
    expect(pagesToRelease(column, { top: 0, bottom: 800 })).toEqual([1, 9, 10]);
  });

  it('lets nothing go while the view has no height', () => {
    expect(pagesToRelease([{ page: 1, top: -9000, bottom: -8200, drawing: false }], { top: 0, bottom: 0 })).toEqual([]);
  });
});

describe('the order a pass starts its pages in', () => {
  const near = [3, 4, 5, 6];
  const shown = [4, 5];

  it('starts only the lead page until the first drawing is shown, then every near page, lead first', () => {
    const queue = new DrawingQueue();
    expect(queue.pagesToStart(near, shown, 5)).toEqual([5]);
    expect(queue.pagesToStart(near, shown, 5)).toEqual([5]);
    queue.firstDrawingShown();
    expect(queue.pagesToStart(near, shown, 5)).toEqual([5, 3, 4, 6]);
    expect(queue.pagesToStart(near, shown, 9)).toEqual([4, 3, 5, 6]);
    expect(queue.pagesToStart([], [], 1)).toEqual([]);
  });

  it('waits for the first drawing again after each load', () => {
    const queue = new DrawingQueue();
    queue.firstDrawingShown();
    queue.restart();
    expect(queue.waitingForFirstDrawing).toBe(true);
    expect(queue.pagesToStart(near, shown, 4)).toEqual([4]);
  });
});
