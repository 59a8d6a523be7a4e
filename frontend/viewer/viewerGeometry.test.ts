import { describe, expect, it } from 'vitest';
import {
  anchorShift,
  displayedRotation,
  firstBelow,
  isNearView,
  nearestScrollTop,
  pickTrackedPage,
  renderKey,
  wheelZoom,
} from './viewerGeometry';

describe('render key', () => {
  it.each([
    [1, 0, '1-0'],
    [1.15, 90, '1.15-90'],
    [1 + 0.15, 0, '1.15-0'],
    [0.25, 270, '0.25-270'],
    [5, 180, '5-180'],
    // Floating-point steps are not rounded: the key names the exact stored zoom.
    [1 + 0.15 + 0.15, 0, '1.2999999999999998-0'],
  ])('zoom %s and rotation %s give %s', (zoom, rotation, key) => {
    expect(renderKey(zoom, rotation)).toBe(key);
  });
});

describe('displayed rotation', () => {
  it.each([
    [0, 0, 0],
    [90, 0, 90],
    [90, 90, 180],
    [270, 180, 90],
    [180, 180, 0],
  ])('page %s plus view %s is %s', (page, view, shown) => {
    expect(displayedRotation(page, view)).toBe(shown);
  });
});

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

describe('page tracking', () => {
  const tops = [
    [1, 24],
    [2, 1048],
    [3, 2072],
    [4, 3096],
  ] as const;

  it('takes the page whose top is nearest to the probe', () => {
    expect(pickTrackedPage(124, tops)).toBe(1);
    expect(pickTrackedPage(1500, tops)).toBe(2);
    expect(pickTrackedPage(9999, tops)).toBe(4);
  });

  it('gives the earlier page when the probe lies exactly halfway', () => {
    expect(pickTrackedPage((2072 + 3096) / 2, tops)).toBe(3);
  });

  it('answers page 1 without any page box', () => {
    expect(pickTrackedPage(500, [])).toBe(1);
  });
});

describe('the first box below an edge', () => {
  // Bottoms of boxes 1024 px apart, as a column of letter pages lies.
  const bottoms = [816, 1840, 2864, 3888, 4912];
  it.each([
    [0, 0],
    [816, 1],
    [817, 1],
    [3000, 3],
    [4912, 5],
    [99999, 5],
  ])('edge %d: index %d', (edge, index) => {
    const asked: number[] = [];
    expect(firstBelow(bottoms.length, (i) => (asked.push(i), bottoms[i] > edge))).toBe(index);
    // A handful of boxes measured, not all of them.
    expect(asked.length).toBeLessThanOrEqual(3);
  });

  it('answers 0 for an empty column', () => {
    expect(firstBelow(0, () => true)).toBe(0);
  });
});

describe('wheel zoom', () => {
  it('steps by 0.1, out when the wheel turns towards the user', () => {
    expect(wheelZoom(1, 120)).toBeCloseTo(0.9, 12);
    expect(wheelZoom(1, -120)).toBeCloseTo(1.1, 12);
    expect(wheelZoom(1, 0)).toBeCloseTo(1.1, 12);
  });
});

describe('least movement into view', () => {
  it.each([
    ['already whole in view', 120, 200, null],
    ['above the view', 40, 120, 40],
    ['below the view', 500, 600, 300],
    ['taller than the view', 500, 900, 500],
  ])('an item %s', (_label, top, bottom, expected) => {
    expect(nearestScrollTop({ top, bottom }, 100, 300)).toBe(expected);
  });
});

describe('keeping the view in place when a page box changes height', () => {
  it.each([
    ['wholly above the view, growing', { bottom: 60, height: 400 }, 792, 392],
    ['wholly above the view, shrinking', { bottom: 90, height: 792 }, 400, -392],
    ['ending exactly at the view top', { bottom: 100, height: 400 }, 792, 392],
    ['straddling the view top', { bottom: 300, height: 400 }, 792, 0],
    ['below the view top', { bottom: 900, height: 400 }, 792, 0],
  ])('a box %s', (_label, before, after, shift) => {
    expect(anchorShift(before, after, 100)).toBe(shift);
  });
});
