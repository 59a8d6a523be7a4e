import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = vi.hoisted(() => ({
  invoke: vi.fn(),
  listen: vi.fn(),
}));
vi.mock('../bridge/core', () => ({ invoke: host.invoke }));
vi.mock('../bridge/event', () => ({ listen: host.listen }));

import { appStore } from './appStore';
import { FILE_DRAG_EVENT, followFileDrag, isPdfPath, listenForFileDrags, type FileDrag } from './fileDrop';

const state = () => appStore.getState();

beforeEach(() => {
  appStore.setState(appStore.getInitialState(), true);
  host.invoke.mockReset();
  host.invoke.mockImplementation(async (cmd: string, args: { path: string }) => {
    if (cmd === 'read_pdf_bytes') {
      if (args.path.includes('gone')) throw 'Failed to read file: No such file or directory (os error 2)';
      return [37, 80, 68, 70];
    }
    if (cmd === 'get_file_name') return args.path.split('/').pop();
    throw `unexpected ${cmd}`;
  });
  host.listen.mockReset();
});

afterEach(() => vi.restoreAllMocks());

describe('isPdfPath', () => {
  it.each([
    ['/home/ana/report.pdf', true],
    ['/home/ana/SCAN.PDF', true],
    ['/home/ana/notes.txt', false],
    ['/home/ana/pdf', false],
    ['/home/ana/report.pdf.txt', false],
  ])('%s: %s', (path, pdf) => expect(isPdfPath(path)).toBe(pdf));
});

describe('a drag of files from another program', () => {
  it('raises the overlay while over the window and drops it when it leaves', async () => {
    const steps: [FileDrag['type'], boolean][] = [
      ['enter', true],
      ['leave', false],
      ['enter', true],
    ];
    for (const [type, dragging] of steps) {
      await followFileDrag({ type, paths: [] });
      expect(state().isDragging, type).toBe(dragging);
    }
  });

  it('opens the dropped PDFs in drop order with their full paths, the last one active', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await followFileDrag({ type: 'enter', paths: [] });
    await followFileDrag({
      type: 'drop',
      paths: ['/home/ana/one.pdf', '/home/ana/notes.txt', '/home/ana/gone.pdf', '/home/ana/TWO.PDF'],
    });
    expect(state().isDragging).toBe(false);
    expect(state().tabs.map((t) => [t.name, t.path, t.numPages])).toEqual([
      ['one.pdf', '/home/ana/one.pdf', 0],
      ['TWO.PDF', '/home/ana/TWO.PDF', 0],
    ]);
    expect(state().getActiveTab()?.name).toBe('TWO.PDF');
    expect(host.invoke).not.toHaveBeenCalledWith('read_pdf_bytes', { path: '/home/ana/notes.txt' });
    expect(console.error).toHaveBeenCalledWith('Failed to open file:', '/home/ana/gone.pdf', expect.anything());
  });

  it('subscribes to the host event and ends the subscription, also before the host answered', async () => {
    const unlisten = vi.fn();
    let answer!: (fn: () => void) => void;
    host.listen.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const stop = listenForFileDrags();
    expect(host.listen).toHaveBeenCalledWith(FILE_DRAG_EVENT, expect.any(Function));
    stop();
    answer(unlisten);
    await Promise.resolve();
    await Promise.resolve();
    expect(unlisten).toHaveBeenCalledTimes(1);

    const handler = host.listen.mock.calls[0][1] as (e: { payload: FileDrag }) => void;
    handler({ payload: { type: 'enter', paths: ['/a.pdf'] } });
    expect(state().isDragging).toBe(true);
  });
});
