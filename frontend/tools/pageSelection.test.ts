import { describe, expect, it } from 'vitest';
import { clickSelection, deletePages, movePage, pageManagerSubtitle } from './pageSelection';

type Click = [page: number, keys?: 'ctrl' | 'shift' | 'ctrl+shift'];

const five = [1, 2, 3, 4, 5];

/** Runs the clicks from an empty selection and answers the selection after each one. */
function afterClicks(order: number[], clicks: Click[]): number[][] {
  let selection: number[] = [];
  return clicks.map(([page, keys = '']) => {
    selection = clickSelection(selection, order, page, { toggle: keys.includes('ctrl'), shift: keys.includes('shift') });
    return selection;
  });
}

describe('selecting pages by clicking', () => {
  it.each<[string, number[], Click[], number[][]]>([
    ['a plain click selects, a second one on the same page clears', five, [[2], [2]], [[2], []]],
    ['a plain click on another page replaces the selection', five, [[2], [4]], [[2], [4]]],
    [
      '2, Shift 4, Ctrl 3, then plain clicks on 4',
      five,
      [[2], [4, 'shift'], [3, 'ctrl'], [4], [4]],
      [[2], [2, 3, 4], [2, 4], [4], []],
    ],
    ['Shift with nothing selected selects that page alone', five, [[3, 'shift']], [[3]]],
    ['Ctrl with Shift toggles', five, [[2], [4, 'ctrl+shift'], [2, 'ctrl+shift']], [[2], [2, 4], [4]]],
    ['Ctrl adds in click order', five, [[5], [2, 'ctrl']], [[5], [5, 2]]],
    // The anchor is the page added last; selected pages keep their place in the order of the selection.
    ['Shift backwards from the last added page', five, [[4], [1, 'ctrl'], [3, 'shift']], [[4], [4, 1], [4, 1, 2, 3]]],
    // The span is taken in working order, not by page number.
    ['Shift spans the working order', [3, 1, 5, 2], [[3], [5, 'shift']], [[3], [3, 1, 5]]],
  ])('%s', (_name, order, clicks, expected) => {
    expect(afterClicks(order, clicks)).toEqual(expected);
  });
});

describe('reordering by dragging', () => {
  it.each<[number[], number | null, number | null, number[] | null]>([
    [[1, 2, 3, 4], 0, 2, [2, 3, 1, 4]],
    [[1, 2, 3, 4], 3, 1, [1, 4, 2, 3]],
    [[1, 2, 3, 4], 2, 2, null],
    [[1, 2, 3, 4], 1, null, null],
    [[1, 2, 3, 4], null, 1, null],
    [[4, 1, 3], 0, 2, [1, 3, 4]],
  ])('%j from %s onto %s gives %j', (order, from, to, expected) => {
    expect(movePage(order, from, to)).toEqual(expected);
  });
});

describe('deleting pages', () => {
  it.each<[number[], number[], number[] | null]>([
    [five, [2, 3], [1, 4, 5]],
    [five, [3, 2], [1, 4, 5]],
    [five, [], null],
    [five, [5, 4, 3, 2, 1], null],
    [[4, 1], [1], [4]],
  ])('%j without %j gives %j', (order, selection, expected) => {
    expect(deletePages(order, selection)).toEqual(expected);
  });
});

describe('the subtitle', () => {
  it.each<[number, string, number, boolean, string]>([
    [12, 'Pages', 0, false, '12 pages'],
    [12, 'Pages', 2, true, '12 pages · 2 selected · Modified'],
    [3, 'Páginas', 0, true, '3 páginas · Modified'],
  ])('%s %s, %s selected, modified %s', (count, word, selected, modified, text) => {
    expect(pageManagerSubtitle(count, word, selected, modified)).toBe(text);
  });
});
