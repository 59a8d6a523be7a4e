import { describe, expect, it } from 'vitest';
import { INITIAL_WATERMARK, positionLabel, previewStyle, WATERMARK_POSITIONS } from './watermarkPreview';

describe('watermark preview', () => {
  // The page turns positive angles counter-clockwise; CSS turns positive angles clockwise.
  it.each([
    [-45, 'rotate(45deg)'],
    [30, 'rotate(-30deg)'],
    [0, 'rotate(0deg)'],
    [180, 'rotate(-180deg)'],
  ])('turns the text for a rotation of %d with %s', (rotation, transform) => {
    expect(previewStyle({ ...INITIAL_WATERMARK, rotation }).transform).toBe(transform);
  });

  it.each([
    [12, '12px'],
    [32, '32px'],
    [48, '32px'],
    [120, '32px'],
  ])('draws a size of %d at %s', (fontSize, shown) => {
    expect(previewStyle({ ...INITIAL_WATERMARK, fontSize }).fontSize).toBe(shown);
  });

  it('shows the grey at the chosen opacity, and the positions in their order', () => {
    expect(previewStyle(INITIAL_WATERMARK)).toMatchObject({ color: 'rgb(127.5, 127.5, 127.5)', opacity: 0.15 });
    expect(WATERMARK_POSITIONS.map(positionLabel)).toEqual(['center', 'top left', 'top right', 'bottom left', 'bottom right']);
  });
});
