// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MotionGlobalConfig } from 'framer-motion';
import type { IpcInternals } from '../bridge/core';

// The screens around the root are stood in for by small stubs that expose the callbacks the root hands them.
vi.mock('./TitleBar', () => ({ TitleBar: () => <div data-testid="titlebar" /> }));
vi.mock('./Toolbar', () => ({
  Toolbar: ({ onOpenFile, onPrint }: { onOpenFile: () => void; onPrint: () => void }) => (
    <div>
      <button onClick={onOpenFile}>toolbar-open</button>
      <button onClick={onPrint}>toolbar-print</button>
    </div>
  ),
}));
vi.mock('./Welcome', () => ({
  Welcome: ({ isDragging }: { isDragging: boolean }) => <div data-testid="welcome" data-dragging={String(isDragging)} />,
}));
vi.mock('./FileExplorer', () => ({
  FileExplorer: ({ isOpen, onClose, onSelect }: { isOpen: boolean; onClose: () => void; onSelect: (p: string[]) => void }) =>
    isOpen ? (
      <div data-testid="explorer">
        <button onClick={() => { onSelect(['/docs/one.pdf', '/docs/two.pdf']); onClose(); }}>explorer-open</button>
      </div>
    ) : null,
}));
vi.mock('./SearchBar', () => ({ SearchBar: () => <div data-testid="searchbar" /> }));
vi.mock('./ToolsPanel', () => ({ ToolsPanel: () => <div data-testid="toolspanel" /> }));
vi.mock('../viewer/Viewer', () => ({ Viewer: () => <div data-testid="viewer" />, prepareDocumentWorker: () => {} }));
vi.mock('../viewer/Sidebar', () => ({ Sidebar: () => <div data-testid="sidebar" /> }));
vi.mock('../viewer/AnnotationToolbar', () => ({ AnnotationToolbar: () => <div data-testid="annotation-toolbar" /> }));
const checkForUpdates = vi.fn(async () => {});
vi.mock('./updateStore', () => ({ useUpdateStore: { getState: () => ({ checkForUpdates }) } }));
// Drags of files from other programs have their own module and test; here only its start and end count.
const fileDrags = vi.hoisted(() => ({ started: 0, stopped: 0 }));
vi.mock('./fileDrop', () => ({
  listenForFileDrags: () => {
    fileDrags.started++;
    return () => void fileDrags.stopped++;
  },
}));

MotionGlobalConfig.skipAnimations = true;

type Handler = (args: Record<string, unknown>) => unknown;

/** A stand-in for the framework's injected bridge: commands answer from `handlers`, events can be emitted. */
class FakeBridge implements IpcInternals {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  handlers: Record<string, Handler> = {};
  callbacks = new Map<number, (payload: unknown) => void>();
  listeners = new Map<string, number[]>();
  nextId = 1;

  async invoke(cmd: string, args: Record<string, unknown>) {
    this.calls.push({ cmd, args });
    if (cmd === 'plugin:event|listen') {
      const ids = this.listeners.get(args.event as string) ?? [];
      ids.push(args.handler as number);
      this.listeners.set(args.event as string, ids);
      return this.nextId++;
    }
    const handler = this.handlers[cmd];
    return handler ? handler(args) : null;
  }

  transformCallback(callback: (payload: unknown) => void) {
    const id = this.nextId++;
    this.callbacks.set(id, callback);
    return id;
  }

  unregisterCallback(id: number) {
    this.callbacks.delete(id);
  }

  emit(event: string, payload: unknown) {
    for (const id of this.listeners.get(event) ?? []) this.callbacks.get(id)?.({ event, id, payload });
  }

  commands() {
    return this.calls.map((c) => c.cmd);
  }
}

let bridge: FakeBridge;
let store: typeof import('./appStore').appStore;
let App: typeof import('./App').default;

// Files on a fake disk: path → bytes. A missing path fails like the host does.
function disk(files: Record<string, Uint8Array>) {
  bridge.handlers.read_pdf_bytes = ({ path }) => {
    const bytes = files[path as string];
    if (!bytes) throw `Failed to read file: No such file or directory (os error 2)`;
    return bytes;
  };
  bridge.handlers.get_file_name = ({ path }) => (path as string).split('/').pop();
}

async function flush() {
  // Let the chained bridge promises of the start-up and the open runs settle.
  for (let i = 0; i < 10; i++) await act(async () => {});
}

async function mount({ panels = true } = {}) {
  const result = render(<App />);
  await flush();
  // The tools panel and the file browser mount after the first frame, as they do in the window.
  if (panels) await screen.findByTestId('toolspanel');
  return result;
}

const tabs = () => store.getState().tabs;
const activeName = () => store.getState().getActiveTab()?.name;

beforeEach(async () => {
  vi.resetModules();
  bridge = new FakeBridge();
  bridge.handlers.get_pending_files = () => [];
  window.__OSTREL_IPC__ = bridge;
  store = (await import('./appStore')).appStore;
  App = (await import('./App')).default;
  checkForUpdates.mockClear();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__OSTREL_IPC__;
  document.documentElement.removeAttribute('data-theme');
});

describe('start-up', () => {
  it('sets the theme, checks for updates, asks for queued paths before subscribing, and opens them in order', async () => {
    const a = new Uint8Array([1, 2, 3]);
    const b = new Uint8Array([4, 5]);
    disk({ '/docs/a.pdf': a, '/docs/b.pdf': b });
    bridge.handlers.get_pending_files = () => ['/docs/a.pdf', '/docs/b.pdf'];

    await mount();

    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(checkForUpdates).toHaveBeenCalledOnce();
    const cmds = bridge.commands();
    expect(cmds.indexOf('get_pending_files')).toBeLessThan(cmds.indexOf('plugin:event|listen'));
    expect(bridge.calls.find((c) => c.cmd === 'plugin:event|listen')?.args.event).toBe('open-files');

    expect(tabs().map((t) => [t.name, t.path, t.numPages])).toEqual([
      ['a.pdf', '/docs/a.pdf', 0],
      ['b.pdf', '/docs/b.pdf', 0],
    ]);
    expect(activeName()).toBe('b.pdf');
    // The bridge's byte array is the tab's data: no copy on the way in.
    expect(tabs()[0].data).toBe(a);
  });

  it('follows the theme with the document attribute', async () => {
    await mount();
    act(() => store.getState().toggleTheme());
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    act(() => store.getState().toggleTheme());
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('logs a failed pending-files request and works on', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.handlers.get_pending_files = () => {
      throw 'boom';
    };
    await mount();
    expect(error).toHaveBeenCalledWith('Failed to get pending files:', 'boom');
    expect(screen.getByTestId('welcome')).toBeTruthy();
    expect(bridge.commands()).toContain('plugin:event|listen');
  });

  it('turns a JSON array of numbers into a byte array', async () => {
    bridge.handlers.get_pending_files = () => ['/x.pdf'];
    bridge.handlers.read_pdf_bytes = () => [37, 80, 68, 70];
    bridge.handlers.get_file_name = () => 'x.pdf';
    await mount();
    expect(tabs()[0].data).toBeInstanceOf(Uint8Array);
    expect(Array.from(tabs()[0].data)).toEqual([37, 80, 68, 70]);
  });
});

describe('opening paths', () => {
  it('skips a path that cannot be read, with one console line naming it, and opens the rest', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    disk({ '/docs/good.pdf': new Uint8Array([1]) });
    bridge.handlers.get_pending_files = () => ['/docs/missing.pdf', '/docs/good.pdf'];

    await mount();

    expect(tabs().map((t) => t.name)).toEqual(['good.pdf']);
    expect(activeName()).toBe('good.pdf');
    expect(error).toHaveBeenCalledOnce();
    expect(error.mock.calls[0].slice(0, 2)).toEqual(['Failed to open file:', '/docs/missing.pdf']);
    expect(String(error.mock.calls[0][2])).toContain('Failed to read file:');
  });

  it('skips a path whose name cannot be taken', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    disk({ '/a.pdf': new Uint8Array([1]), '/b.pdf': new Uint8Array([2]) });
    const name = bridge.handlers.get_file_name;
    bridge.handlers.get_file_name = (args) => {
      if (args.path === '/a.pdf') throw 'no name';
      return name(args);
    };
    bridge.handlers.get_pending_files = () => ['/a.pdf', '/b.pdf'];
    await mount();
    expect(tabs().map((t) => t.path)).toEqual(['/b.pdf']);
    expect(error).toHaveBeenCalledWith('Failed to open file:', '/a.pdf', 'no name');
  });

  it('reads one path only after the one before has opened', async () => {
    const pending: Record<string, (bytes: Uint8Array) => void> = {};
    bridge.handlers.read_pdf_bytes = ({ path }) => new Promise((resolve) => (pending[path as string] = resolve));
    bridge.handlers.get_file_name = ({ path }) => path;
    bridge.handlers.get_pending_files = () => ['/1.pdf', '/2.pdf'];

    await mount();
    expect(Object.keys(pending)).toEqual(['/1.pdf']);
    pending['/1.pdf'](new Uint8Array());
    await flush();
    expect(tabs().map((t) => t.path)).toEqual(['/1.pdf']);
    expect(Object.keys(pending)).toEqual(['/1.pdf', '/2.pdf']);
  });

  it('opens the paths of every open-files event and the file browser\'s choice', async () => {
    disk({
      '/late.pdf': new Uint8Array([1]),
      '/docs/one.pdf': new Uint8Array([2]),
      '/docs/two.pdf': new Uint8Array([3]),
    });
    await mount();

    act(() => bridge.emit('open-files', ['/late.pdf']));
    await flush();
    expect(activeName()).toBe('late.pdf');

    fireEvent.click(screen.getByText('toolbar-open'));
    fireEvent.click(screen.getByText('explorer-open'));
    await flush();
    expect(tabs().map((t) => t.name)).toEqual(['late.pdf', 'one.pdf', 'two.pdf']);
    expect(activeName()).toBe('two.pdf');
    expect(screen.queryByTestId('explorer')).toBeNull();
  });

  it('ends the subscription when the root goes, also when it goes before the host answered', async () => {
    const { unmount } = await mount();
    unmount();
    expect(bridge.callbacks.size).toBe(0);
    expect(bridge.commands()).toContain('plugin:event|unlisten');

    // Second root: removed while the listen request is still unanswered.
    let answer!: (id: number) => void;
    const listenCalls = bridge.commands().filter((c) => c === 'plugin:event|listen').length;
    const original = bridge.invoke.bind(bridge);
    bridge.invoke = async (cmd, args) => {
      if (cmd === 'plugin:event|listen') {
        void original(cmd, args);
        return new Promise<number>((resolve) => (answer = resolve));
      }
      return original(cmd, args);
    };
    const second = render(<App />);
    await flush();
    expect(bridge.commands().filter((c) => c === 'plugin:event|listen')).toHaveLength(listenCalls + 1);
    second.unmount();
    expect(bridge.callbacks.size).toBe(1);
    answer(99);
    await flush();
    expect(bridge.callbacks.size).toBe(0);
  });
});

describe('layout', () => {
  it.each([
    { numPages: 12, page: 3, text: '3 / 12' },
    { numPages: 1, page: 1, text: null },
    { numPages: 0, page: 1, text: null },
  ])('with $numPages pages on page $page the indicator reads $text', async ({ numPages, page, text }) => {
    const { container } = await mount();
    act(() => {
      store.getState().addTab({ name: 'a.pdf', path: 'a.pdf', data: new Uint8Array(), numPages });
      store.getState().setCurrentPage(page);
    });
    expect(container.querySelector('.page-indicator')?.textContent ?? null).toBe(text);
  });

  it('shows the welcome screen without an active tab, else thumbnails beside the search bar and viewer', async () => {
    const { container } = await mount();
    const main = () => container.querySelector('.main-content')!;
    const shown = () => Array.from(main().querySelectorAll('[data-testid]')).map((e) => e.getAttribute('data-testid'));
    expect(shown()).toEqual(['welcome']);
    act(() => store.getState().addTab({ name: 'a.pdf', path: 'a.pdf', data: new Uint8Array(), numPages: 1 }));
    // The viewer's modules load on first use.
    await waitFor(() => expect(shown()).toEqual(['sidebar', 'searchbar', 'viewer']));
    // Switching tabs keeps the same viewer and thumbnail column.
    const viewer = screen.getByTestId('viewer');
    act(() => store.getState().addTab({ name: 'b.pdf', path: 'b.pdf', data: new Uint8Array(), numPages: 1 }));
    expect(screen.getByTestId('viewer')).toBe(viewer);
    act(() => {
      for (const t of store.getState().tabs) store.getState().removeTab(t.id);
    });
    expect(shown()).toEqual(['welcome']);
  });

  it('mounts the closed tools panel and file browser once the first frame is out', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
    await mount({ panels: false });
    expect(screen.queryByTestId('toolspanel')).toBeNull();
    act(() => frames.splice(0).forEach((f) => f(0)));
    expect(await screen.findByTestId('toolspanel')).toBeTruthy();
  });

  it('mounts them at once when one is asked for before, and keeps the panel for its exit', async () => {
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0);
    await mount({ panels: false });
    act(() => store.getState().setToolsOpen(true));
    expect(await screen.findByTestId('toolspanel')).toBeTruthy();
    act(() => store.getState().setToolsOpen(false));
    expect(screen.getByTestId('toolspanel')).toBeTruthy();
    press('o', { ctrlKey: true });
    expect(await screen.findByTestId('explorer')).toBeTruthy();
  });

  it('shows the annotation strip between the tool bar and the main area while a mode is set', async () => {
    const { container } = await mount();
    expect(screen.queryByTestId('annotation-toolbar')).toBeNull();
    act(() => store.getState().setAnnotationMode('highlight'));
    const strip = await screen.findByTestId('annotation-toolbar');
    expect(strip.nextElementSibling).toBe(container.querySelector('.main-content'));
    act(() => store.getState().setAnnotationMode(null));
    expect(screen.queryByTestId('annotation-toolbar')).toBeNull();
  });

  it('prints the page through the tool bar', async () => {
    const print = vi.spyOn(window, 'print').mockImplementation(() => {});
    await mount();
    fireEvent.click(screen.getByText('toolbar-print'));
    expect(print).toHaveBeenCalledOnce();
  });

  it('closes the dialog on a click on the overlay background, keeping the tools panel', async () => {
    const { container } = await mount();
    act(() => {
      store.getState().setToolsOpen(true);
      store.getState().setActiveTool('merge');
    });
    const overlay = container.querySelector('.tool-modal-overlay')!;
    expect(overlay).toBeTruthy();
    fireEvent.click(overlay);
    expect(store.getState()).toMatchObject({ activeTool: null, toolsOpen: true });
    await flush();
    expect(container.querySelector('.tool-modal-overlay')).toBeNull();
  });
});

// jsdom has neither DragEvent nor Blob.arrayBuffer: build the events and files by hand.
function dragEvent(type: string, init: { types?: string[]; files?: unknown[]; relatedTarget?: EventTarget | null }) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { types: init.types ?? [], files: init.files ?? [] } });
  Object.defineProperty(event, 'relatedTarget', { value: init.relatedTarget ?? null });
  return event;
}

function droppedFile(name: string, type: string, bytes = new Uint8Array([name.length])) {
  return { name, type, arrayBuffer: async () => bytes.buffer };
}

describe('drag and drop', () => {
  it('opens dropped PDFs in drop order by type or a lower-case ".pdf" name, with bare names as path', async () => {
    await mount();
    const drop = dragEvent('drop', {
      types: ['Files'],
      files: [
        droppedFile('report.pdf', ''),
        droppedFile('notes.txt', 'text/plain'),
        droppedFile('SCAN.PDF', 'application/pdf'),
        droppedFile('OTHER.PDF', ''),
        droppedFile('typed', 'application/pdf'),
      ],
    });
    act(() => store.getState().setIsDragging(true));
    act(() => void document.dispatchEvent(drop));
    await flush();

    expect(drop.defaultPrevented).toBe(true);
    expect(store.getState().isDragging).toBe(false);
    expect(tabs().map((t) => [t.name, t.path, t.numPages])).toEqual([
      ['report.pdf', 'report.pdf', 0],
      ['SCAN.PDF', 'SCAN.PDF', 0],
      ['typed', 'typed', 0],
    ]);
    expect(activeName()).toBe('typed');
    expect(Array.from(tabs()[0].data)).toEqual(['report.pdf'.length]);
  });

  it('keeps opening the rest of a drop when one file cannot be read', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mount();
    const broken = { name: 'gone.pdf', type: '', arrayBuffer: async () => Promise.reject(new Error('gone')) };
    act(() => void document.dispatchEvent(dragEvent('drop', { types: ['Files'], files: [broken, droppedFile('ok.pdf', '')] })));
    await flush();
    expect(tabs().map((t) => t.name)).toEqual(['ok.pdf']);
    expect(error.mock.calls[0].slice(0, 2)).toEqual(['Failed to open file:', 'gone.pdf']);
  });

  it('raises the overlay only for drags that carry files and drops it when the pointer leaves the window', async () => {
    const { container } = await mount();
    const overlay = () => container.querySelector('.drag-overlay');

    const pageDrag = dragEvent('dragover', { types: ['text/plain'] });
    act(() => void document.dispatchEvent(pageDrag));
    expect(pageDrag.defaultPrevented).toBe(true);
    expect(store.getState().isDragging).toBe(false);
    expect(overlay()).toBeNull();

    act(() => void document.dispatchEvent(dragEvent('dragover', { types: ['Files'] })));
    expect(store.getState().isDragging).toBe(true);
    expect(overlay()?.textContent).toBe('Drop PDF here');
    expect(screen.getByTestId('welcome').dataset.dragging).toBe('true');

    // Moving from one element to another is no leaving.
    act(() => void document.dispatchEvent(dragEvent('dragleave', { relatedTarget: document.body })));
    expect(store.getState().isDragging).toBe(true);

    const leave = dragEvent('dragleave', { relatedTarget: null });
    act(() => void document.dispatchEvent(leave));
    expect(leave.defaultPrevented).toBe(true);
    expect(store.getState().isDragging).toBe(false);
    await flush();
    expect(overlay()).toBeNull();
  });

  it('follows drags of files from other programs from mount until the root goes', async () => {
    Object.assign(fileDrags, { started: 0, stopped: 0 });
    const { unmount } = await mount();
    expect(fileDrags).toEqual({ started: 1, stopped: 0 });
    unmount();
    expect(fileDrags).toEqual({ started: 1, stopped: 1 });
  });

  it('keeps the overlay text English in Spanish', async () => {
    const { container } = await mount();
    expect(store.getState().language).toBe('es');
    act(() => void document.dispatchEvent(dragEvent('dragover', { types: ['Files'] })));
    expect(container.querySelector('.drag-overlay-text')?.textContent).toBe('Drop PDF here');
  });
});

function press(key: string, mods: Partial<Pick<KeyboardEventInit, 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>> = {}, target: EventTarget = document.body) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
  act(() => void target.dispatchEvent(event));
  return event;
}

describe('keyboard', () => {
  it('closes the dialog, then the tools panel, then the search bar, one per Escape', async () => {
    await mount();
    act(() => {
      const s = store.getState();
      s.setSearchOpen(true);
      s.setToolsOpen(true);
      s.setActiveTool('split');
    });
    const state = () => {
      const s = store.getState();
      return [s.activeTool, s.toolsOpen, s.searchOpen];
    };
    const steps = [press('Escape'), state(), press('Escape'), state(), press('Escape'), state()];
    expect(steps.filter((_, i) => i % 2 === 1)).toEqual([
      [null, true, true],
      [null, false, true],
      [null, false, false],
    ]);
    expect(steps.filter((_, i) => i % 2 === 0).every((e) => (e as KeyboardEvent).defaultPrevented)).toBe(true);

    // Nothing left to close: the key keeps its default.
    expect(press('Escape').defaultPrevented).toBe(false);
  });

  it('leaves the file browser open on Escape', async () => {
    await mount();
    press('o', { ctrlKey: true });
    expect(screen.getByTestId('explorer')).toBeTruthy();
    press('Escape');
    expect(screen.getByTestId('explorer')).toBeTruthy();
  });

  it.each([
    { key: 'o', mods: { ctrlKey: true }, explorer: true },
    { key: 'o', mods: { ctrlKey: true, shiftKey: true }, explorer: true },
    { key: 'O', mods: { ctrlKey: true, shiftKey: true }, explorer: false },
    { key: 'o', mods: { metaKey: true }, explorer: false },
    { key: 'o', mods: {}, explorer: false },
  ])('$key with $mods opens the file browser: $explorer', async ({ key, mods, explorer }) => {
    await mount();
    const event = press(key, mods);
    expect(screen.queryByTestId('explorer') !== null).toBe(explorer);
    expect(event.defaultPrevented).toBe(explorer);
  });

  it('toggles the search bar with Ctrl+f, also without a document, but not with Ctrl+F', async () => {
    await mount();
    expect(press('f', { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(store.getState().searchOpen).toBe(true);
    press('f', { ctrlKey: true });
    expect(store.getState().searchOpen).toBe(false);
    expect(press('F', { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(false);
    expect(store.getState().searchOpen).toBe(false);
  });

  it.each([
    { key: '=', zoom: 1.15, prevented: true },
    { key: '-', zoom: 0.85, prevented: true },
    { key: '+', zoom: 1, prevented: false },
  ])('Ctrl and $key set the zoom to $zoom', async ({ key, zoom, prevented }) => {
    await mount();
    act(() => store.getState().addTab({ name: 'a.pdf', path: 'a.pdf', data: new Uint8Array(), numPages: 5 }));
    const event = press(key, { ctrlKey: true });
    expect(store.getState().getActiveTab()!.zoom).toBeCloseTo(zoom, 10);
    expect(event.defaultPrevented).toBe(prevented);
  });

  it('turns pages with the arrow keys within the document, from text fields and with modifiers', async () => {
    await mount();
    act(() => store.getState().addTab({ name: 'a.pdf', path: 'a.pdf', data: new Uint8Array(), numPages: 3 }));
    const field = document.body.appendChild(document.createElement('input'));
    const page = () => store.getState().getActiveTab()!.currentPage;
    const seen: number[] = [];
    for (const [key, mods] of [
      ['ArrowLeft', {}],
      ['ArrowRight', {}],
      ['ArrowDown', { shiftKey: true }],
      ['ArrowDown', { ctrlKey: true }],
      ['ArrowUp', {}],
    ] as const) {
      const event = press(key, mods, field);
      expect(event.defaultPrevented).toBe(true);
      seen.push(page());
    }
    expect(seen).toEqual([1, 2, 3, 3, 2]);
    field.remove();
  });

  it('leaves the arrow keys alone while the search bar is open or no document is open', async () => {
    await mount();
    expect(press('ArrowRight').defaultPrevented).toBe(false);
    act(() => {
      store.getState().addTab({ name: 'a.pdf', path: 'a.pdf', data: new Uint8Array(), numPages: 3 });
      store.getState().setSearchOpen(true);
    });
    expect(press('ArrowRight').defaultPrevented).toBe(false);
    expect(store.getState().getActiveTab()!.currentPage).toBe(1);
  });

  it('turns pages while a tool dialog is open', async () => {
    await mount();
    act(() => {
      store.getState().addTab({ name: 'a.pdf', path: 'a.pdf', data: new Uint8Array(), numPages: 3 });
      store.getState().setActiveTool('compress');
    });
    press('ArrowRight');
    expect(store.getState().getActiveTab()!.currentPage).toBe(2);
  });
});
