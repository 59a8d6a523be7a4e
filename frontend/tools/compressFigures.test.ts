import { describe, expect, it } from 'vitest';
import { reductionPercent, remainingBarWidth, sizeText } from './compressFigures';

describe('size text', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [800_000, '781.3 KB'],
    [1_000_000, '976.6 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [1_048_576, '1.00 MB'],
    [52_428_800, '50.00 MB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe('reduction and bar', () => {
  it.each([
    // original, compressed, percent, bar width
    [1_000_000, 800_000, 20, 80],
    [1000, 625, 38, 62],
    [1000, 995, 1, 99],
    // Halves round upwards: 0.5 % saved reads 1 %, 0.5 % gained reads 0 %.
    [1000, 995.0000001, 0, 100],
    [200, 199, 1, 99],
    [200, 201, 0, 100],
    [1000, 1000, 0, 100],
    [1000, 1300, -30, 100],
  ])('%d to %d bytes', (original, compressed, percent, bar) => {
    expect(reductionPercent(original, compressed)).toBe(percent);
    expect(remainingBarWidth(reductionPercent(original, compressed))).toBe(bar);
  });
});
