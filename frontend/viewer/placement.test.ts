import { describe, expect, it } from 'vitest';
import {
  boxToPercentRect,
  exceedsDragThreshold,
  localPoint,
  pointRect,
  spanBox,
  toLayerPercent,
} from './placement';

describe('percent places', () => {
  it('turns a press into percent of the drawn page box', () => {
    expect(toLayerPercent({ x: 150, y: 200 }, 600, 800)).toEqual({ x: 25, y: 25 });
    expect(pointRect({ x: 150, y: 200 }, 600, 800, { width: 30, height: 4 })).toEqual({
      x: 25,
      y: 25,
      width: 30,
      height: 4,
    });
  });

  it('takes pointer positions relative to the layer corner', () => {
    expect(localPoint(250, 330, { left: 100, top: 130 })).toEqual({ x: 150, y: 200 });
  });

  it('spans a drag in any direction and converts it to an unrounded percent box', () => {
    const box = spanBox({ x: 400, y: 300 }, { x: 100, y: 100 });
    expect(box).toEqual({ left: 100, top: 100, right: 400, bottom: 300 });
    const rect = boxToPercentRect(box, 600, 800);
    expect(rect.x).toBeCloseTo(100 / 6, 10);
    expect(rect.y).toBe(12.5);
    expect(rect.width).toBeCloseTo(50, 10);
    expect(rect.height).toBe(25);
  });

  it('keeps the same place on the page at another zoom', () => {
    // The same stretch of a page, dragged at zoom 1 and at zoom 2.
    const atOne = boxToPercentRect(spanBox({ x: 61.2, y: 79.2 }, { x: 306, y: 99 }), 612, 792);
    const atTwo = boxToPercentRect(spanBox({ x: 122.4, y: 158.4 }, { x: 612, y: 198 }), 1224, 1584);
    for (const k of ['x', 'y', 'width', 'height'] as const) expect(atTwo[k]).toBeCloseTo(atOne[k], 10);
  });

  it.each([
    ['100 × 3', 100, 3, true],
    ['3 × 100', 3, 100, true],
    ['4 × 4', 4, 4, false],
    ['exactly 5 × 5', 5, 5, false],
    ['5.01 × 0', 5.01, 0, true],
    ['no movement', 0, 0, false],
  ])('a drag of %s adds an annotation: %s', (_label, w, h, expected) => {
    expect(exceedsDragThreshold(spanBox({ x: 10, y: 10 }, { x: 10 + w, y: 10 + h }))).toBe(expected);
  });
});
