import { describe, expect, it } from 'vitest';
import { pagesToSign } from './signPages';
import type { PageMode } from './signStore';

describe('pagesToSign', () => {
  it.each<[PageMode, string, number, number, number[]]>([
    ['current', '', 9, 4, [4]],
    ['last', '', 9, 4, [9]],
    ['all', '', 3, 1, [1, 2, 3]],
    ['all', '', 0, 1, []],
    // "current" and "last" are not checked here; the stamp skips missing pages.
    ['current', '', 2, 5, [5]],
    ['custom', '1-3, 5, 8-10', 9, 1, [1, 2, 3, 5, 8, 9]],
    ['custom', '5, 3, 3', 9, 1, [3, 5]],
    ['custom', '10-8', 12, 1, []],
    ['custom', '0-2', 9, 1, [1, 2]],
    ['custom', '7', 5, 1, []],
    ['custom', '0, -1, 3', 5, 1, [3]],
    ['custom', '3abc', 5, 1, [3]],
    ['custom', '2-4-6', 9, 1, [2]],
    ['custom', ' 2 - 4 ', 9, 1, [2, 3, 4]],
    ['custom', 'x-3, -, a, ,', 9, 1, []],
    ['custom', '+2', 9, 1, [2]],
    ['custom', '', 9, 1, []],
  ])('%s %j on %i pages (current %i) stamps %j', (mode, custom, n, current, expected) => {
    expect(pagesToSign(n, current, mode, custom)).toEqual(expected);
  });
});
