// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { useAppStore } from '../shell/appStore';
import { exportImages, parsePageList, pagesToExport, type ExportProgress, type OpenPageImages } from './exportPages';
import { ToolBridge } from './testBridge';

describe('the page list', () => {
  it.each<[string, number, number[]]>([
    ['3-5', 5, [3, 4, 5]],
    ['-3', 5, [1, 2, 3]],
    ['5-3', 5, []],
    ['4-', 5, []],
    ['1-3, 8', 5, [1, 2, 3]],
    ['0, 6-9', 5, []],
    ['5, 1-2, 5', 5, [5, 1, 2, 5]],
    ['3-100', 5, [3, 4, 5]],
    [' 2 ,, 4 ', 5, [2, 4]],
    ['x-3, 2-y, z', 5, []],
    ['2-3-1', 5, [2, 3]],
    ['1.5', 5, [1.5]],
    ['0.5-3', 5, [1.5, 2.5]],
    ['1-1000000000000', 3, [1, 2, 3]],
    ['-1000000000000', 3, [1, 2, 3]],
    ['', 5, []],
  ])('%j of %d pages gives %j', (text, pages, expected) => {
    expect(parsePageList(text, pages)).toEqual(expected);
  });

  it('takes the current page, all pages or the typed list', () => {
    const tab = { currentPage: 4, numPages: 6 };
    expect(pagesToExport('current', tab, '1-2')).toEqual([4]);
    expect(pagesToExport('all', tab, '1-2')).toEqual([1, 2, 3, 4, 5, 6]);
    expect(pagesToExport('custom', tab, '1-2')).toEqual([1, 2]);
  });
});

describe('exportImages', () => {
  let bridge: ToolBridge;
  let log: string[];
  let progress: ExportProgress[];

  // Pages "drawn" into bytes that name them, with every step logged in order.
  const opener =
    (failAt?: number): OpenPageImages =>
    async (_data, scale, format) => {
      log.push(`open ${scale.toFixed(4)} ${format}`);
      return {
        async render(n) {
          log.push(`draw ${n}`);
          if (n === failAt) throw new Error('cannot draw');
          return new TextEncoder().encode(`page ${n}`);
        },
        destroy() {
          log.push('destroy');
        },
      };
    };

  const written = () => bridge.writes.map((w) => [w.path, new TextDecoder().decode(w.data)]);
  const closed = () => useAppStore.getState().activeTool === null && !useAppStore.getState().toolsOpen;
  const data = new Uint8Array([1, 2, 3]);

  beforeEach(() => {
    useAppStore.setState(useAppStore.getInitialState(), true);
    useAppStore.setState({ toolsOpen: true, activeTool: 'export-images' });
    bridge = new ToolBridge();
    window.__OSTREL_IPC__ = bridge;
    log = [];
    progress = [];
    const save = bridge.invoke.bind(bridge);
    bridge.invoke = async (cmd, args) => {
      if (cmd === 'plugin:dialog|save') log.push('ask');
      if (cmd === 'save_file') log.push(`write ${args.path as string}`);
      return save(cmd, args);
    };
  });

  const run = (pages: number[], format: 'png' | 'jpg', dpi: 72 | 150 | 300, open = opener()) =>
    exportImages({ data, pages, format, dpi }, (p) => progress.push(p), open);

  it('asks for the first path, then draws and writes every page beside it, one after another', async () => {
    bridge.saveAnswers.push('/out/shot.png');
    await run([1, 2, 3], 'png', 150);
    expect(bridge.dialogOptions('plugin:dialog|save')).toEqual([
      { filters: [{ name: 'PNG', extensions: ['png'] }], defaultPath: 'page_1.png' },
    ]);
    expect(log).toEqual([
      'open 2.0833 png',
      'ask',
      'draw 1',
      'write /out/shot.png',
      'draw 2',
      'write /out/page_2.png',
      'draw 3',
      'write /out/page_3.png',
      'destroy',
    ]);
    expect(written()).toEqual([
      ['/out/shot.png', 'page 1'],
      ['/out/page_2.png', 'page 2'],
      ['/out/page_3.png', 'page 3'],
    ]);
    expect(progress).toEqual([0, 1, 2, 3].map((current) => ({ current, total: 3 })));
    expect(closed()).toBe(true);
  });

  it('writes a page listed twice twice, the first at the chosen path', async () => {
    bridge.saveAnswers.push('C:\\img\\a.jpg');
    await run([5, 2, 5], 'jpg', 300);
    expect(bridge.dialogOptions('plugin:dialog|save')).toMatchObject([{ filters: [{ name: 'JPG', extensions: ['jpg'] }], defaultPath: 'page_5.jpg' }]);
    expect(log[0]).toBe('open 4.1667 jpg');
    expect(written().map((w) => w[0])).toEqual(['C:\\img\\a.jpg', 'C:\\img\\page_2.jpg', 'C:\\img\\page_5.jpg']);
  });

  it('draws a single page before asking, and closes even when the dialog is cancelled', async () => {
    bridge.saveAnswers.push(null);
    await run([3], 'png', 72);
    expect(log).toEqual(['open 1.0000 png', 'draw 3', 'ask', 'destroy']);
    expect(bridge.dialogOptions('plugin:dialog|save')).toMatchObject([{ defaultPath: 'page_3.png' }]);
    expect(bridge.writes).toEqual([]);
    expect(progress).toEqual([{ current: 0, total: 1 }]);
    expect(closed()).toBe(true);
  });

  it('writes a single page at the chosen path', async () => {
    bridge.saveAnswers.push('/out/one.png');
    await run([3], 'png', 72);
    expect(written()).toEqual([['/out/one.png', 'page 3']]);
  });

  it('writes nothing and stays open when the several-page dialog is cancelled', async () => {
    bridge.saveAnswers.push(null);
    await run([1, 2], 'png', 150);
    expect(log).toEqual(['open 2.0833 png', 'ask', 'destroy']);
    expect(closed()).toBe(false);
  });

  it.each([
    ['a page that cannot be drawn', () => opener(2), undefined],
    ['a failing write', () => opener(), '/out/page_2.png'],
  ])('stops at %s, keeping the files before it and the dialog open', async (_, open, failingPath) => {
    bridge.saveAnswers.push('/out/page_1.png');
    if (failingPath) bridge.failingWrites.add(failingPath);
    await expect(run([1, 2, 3], 'png', 150, open())).rejects.toBeTruthy();
    expect(written().map((w) => w[0])).toEqual(['/out/page_1.png']);
    expect(log.at(-1)).toBe('destroy');
    expect(closed()).toBe(false);
  });

  it('leaves another tool open that was opened while it ran', async () => {
    bridge.saveAnswers.push('/out/a.png');
    const open: OpenPageImages = async (...args) => {
      const images = await opener()(...args);
      useAppStore.setState({ activeTool: 'merge' });
      return images;
    };
    await run([1, 2], 'png', 72, open);
    expect(written()).toHaveLength(2);
    expect([useAppStore.getState().activeTool, useAppStore.getState().toolsOpen]).toEqual(['merge', true]);
  });

  it('does nothing with an empty list', async () => {
    await run([], 'png', 72);
    expect([log, progress, bridge.calls]).toEqual([[], [], []]);
  });
});
