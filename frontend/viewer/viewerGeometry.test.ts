import { describe, expect, it } from 'vitest';
import {
  anchorShift,
  displayedRotation,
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
