import { describe, expect, it } from 'vitest';
import { CLEANUP_AFTER_GIVEN_BACK, isCleanupDue, leadPage, pagesToGiveBack, pagesToStart } from './drawingQueue';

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

describe('the pages a pass starts', () => {
  const near = [3, 4, 5, 6, 7, 8];
  const shown = [5, 6];
  it.each([
    ['only the lead page before the first drawing is out', { current: 5, centre: 6, down: true, firstDrawingOut: false }, [5]],
    ['the first page shown before it is out, when the current page is far', { current: 12, centre: 6, down: true, firstDrawingOut: false }, [5]],
    ['the centre page first, then those below, then those above, scrolling down', { current: 5, centre: 6, down: true, firstDrawingOut: true }, [6, 7, 8, 5, 4, 3]],
    ['the centre page first, then those above, then those below, scrolling up', { current: 5, centre: 6, down: false, firstDrawingOut: true }, [6, 5, 4, 3, 7, 8]],
    ['the centre page first whatever the current page', { current: 12, centre: 4, down: true, firstDrawingOut: true }, [4, 5, 6, 7, 8, 3]],
    ['the lead page first without a centre page', { current: 5, centre: null, down: true, firstDrawingOut: true }, [5, 6, 7, 8, 4, 3]],
    ['the lead page first when the centre page is not near', { current: 7, centre: 20, down: false, firstDrawingOut: true }, [7, 6, 5, 4, 3, 8]],
  ])('are %s', (_label, pass, starts) => {
    expect(pagesToStart({ near, shown, ...pass })).toEqual(starts);
  });

  it('are none when no page is near', () => {
    expect(pagesToStart({ near: [], shown: [], current: 1, centre: null, down: true, firstDrawingOut: true })).toEqual([]);
  });
});

describe('giving back drawings far from the view', () => {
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
  ])('a page %s', (_label, top, bottom, drawing, givenBack) => {
    expect(pagesToGiveBack([{ page: 7, top, bottom, drawing }], view)).toEqual(givenBack ? [7] : []);
  });

  it('answers the far pages of a column in page order', () => {
    const column = Array.from({ length: 10 }, (_, i) => {
      const top = (i - 4) * 1000; // page 5 at the view's top
      return { page: i + 1, top, bottom: top + 800, drawing: false };
    });
    expect(pagesToGiveBack(column, { top: 0, bottom: 800 })).toEqual([1, 9, 10]);
  });

  it('lets nothing go while the view has no height', () => {
    expect(pagesToGiveBack([{ page: 1, top: -9000, bottom: -8200, drawing: false }], { top: 0, bottom: 0 })).toEqual([]);
  });
});

describe('when the document is cleaned up', () => {
  it.each([
    [0, false],
    [CLEANUP_AFTER_GIVEN_BACK - 1, false],
    [CLEANUP_AFTER_GIVEN_BACK, true],
    [CLEANUP_AFTER_GIVEN_BACK + 5, true],
  ])('after %s pages given back: %s', (givenBack, due) => {
    expect(isCleanupDue(givenBack)).toBe(due);
  });
});
