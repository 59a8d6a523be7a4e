// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { useAppStore } from '../shell/appStore';
import { parsePagesPerPart, parseRanges, runSplit, splitFileCount, splitOptionsFor } from './splitRun';
import { ToolBridge, makePdf, pageWidths } from './testBridge';

describe('parseRanges', () => {
  it.each<[string, Array<[number, number]>]>([
    ['1-5, 6-10', [[1, 5], [6, 10]]],
    ['  7  ', [[7, 7]]],
    ['5-', []],
    ['x-3', []],
    ['-3', []],
    ['9-4', [[9, 4]]],
    ['2 - 3 - 8', [[2, 3]]],
    ['0, 3-0, 4', [[4, 4]]],
    ['1.5-2', [[1.5, 2]]],
    ['3-3, 3-3', [[3, 3], [3, 3]]],
    ['', []],
    [' , ,', []],
  ])('%j gives %j', (text, pairs) => {
    expect(parseRanges(text)).toEqual(pairs);
  });
});

describe('pages per part', () => {
  it.each([
    ['3', 3],
    ['3.7', 3],
    ['0', 1],
    ['-5', 1],
    ['', 1],
    ['12abc', 12],
  ])('%j reads as %d', (text, n) => {
    expect(parsePagesPerPart(text)).toBe(n);
  });

  it.each([
    ['every-n', 7, 3, '', 3],
    ['every-n', 4, 1, '', 4],
    ['every-n', 4, 25, '', 1],
    ['every-n', 0, 1, '', 0],
    ['individual', 12, 5, '', 12],
    // The pairs are counted whether or not they lie in the document.
    ['ranges', 3, 1, '1-5, 6-10', 2],
    ['ranges', 3, 1, '', 0],
  ] as const)('%s of %d pages with N=%d and %j makes %d files', (mode, pages, n, text, count) => {
    expect(splitFileCount(mode, pages, n, text)).toBe(count);
  });

  it('passes only what the mode reads', () => {
    expect(splitOptionsFor('every-n', 4, '1-2')).toEqual({ everyN: 4 });
    expect(splitOptionsFor('ranges', 4, '1-2, 9')).toEqual({ ranges: [[1, 2], [9, 9]] });
    expect(splitOptionsFor('individual', 4, '1-2')).toEqual({});
  });
});

describe('runSplit', () => {
  let bridge: ToolBridge;

  beforeEach(() => {
    useAppStore.setState(useAppStore.getInitialState(), true);
    bridge = new ToolBridge();
    window.__OSTREL_IPC__ = bridge;
    useAppStore.setState({ toolsOpen: true, activeTool: 'split' });
  });

  const closed = () => {
    const { activeTool, toolsOpen } = useAppStore.getState();
    return activeTool === null && !toolsOpen;
  };

  it('writes the first part at the chosen path and the others beside it under their own names', async () => {
    bridge.saveAnswers.push('/out/first.pdf');
    await runSplit(await makePdf(4), 'every-n', { everyN: 1 });

    expect(bridge.dialogOptions('plugin:dialog|save')).toEqual([
      { filters: [{ name: 'PDF Files', extensions: ['pdf'] }], defaultPath: 'pages_1-1.pdf' },
    ]);
    expect(bridge.writtenPaths()).toEqual(['/out/first.pdf', '/out/pages_2-2.pdf', '/out/pages_3-3.pdf', '/out/pages_4-4.pdf']);
    expect(await Promise.all(bridge.writes.map((w) => pageWidths(w.data)))).toEqual([[101], [102], [103], [104]]);
    expect(closed()).toBe(true);
  });

  it('writes a bare chosen name and the further parts without a folder', async () => {
    bridge.saveAnswers.push('x.pdf');
    await runSplit(await makePdf(2), 'individual', {});
    expect(bridge.writtenPaths()).toEqual(['x.pdf', 'page_2.pdf']);
  });

  it('writes nothing but still closes when the save dialog is cancelled', async () => {
    bridge.saveAnswers.push(null);
    await runSplit(await makePdf(3), 'individual', {});
    expect(bridge.writes).toEqual([]);
    expect(closed()).toBe(true);
  });

  it('proposes split.pdf without parts, and fails without writing when a path is answered', async () => {
    bridge.saveAnswers.push('/out/any.pdf');
    await expect(runSplit(await makePdf(3), 'ranges', { ranges: [] })).rejects.toThrow();
    expect(bridge.dialogOptions('plugin:dialog|save')).toMatchObject([{ defaultPath: 'split.pdf' }]);
    expect(bridge.writes).toEqual([]);
    expect(closed()).toBe(false);
  });

  it('fails before the save dialog on a range beyond the last page', async () => {
    await expect(runSplit(await makePdf(3), 'ranges', { ranges: [[1, 5], [6, 10]] })).rejects.toThrow();
    expect(bridge.dialogOptions('plugin:dialog|save')).toEqual([]);
    expect(closed()).toBe(false);
  });

  it('keeps the parts written before a failing write and stays open', async () => {
    bridge.saveAnswers.push('/out/a.pdf');
    bridge.failingWrites.add('/out/page_3.pdf');
    await expect(runSplit(await makePdf(4), 'individual', {})).rejects.toMatch('Failed to write file:');
    expect(bridge.writtenPaths()).toEqual(['/out/a.pdf', '/out/page_2.pdf']);
    expect(closed()).toBe(false);
  });
});
