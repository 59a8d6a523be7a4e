// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, configure, fireEvent, render, waitFor } from '@testing-library/react';
import { PDFDocument } from 'pdf-lib';
import i18n from '../i18n';
import { useAppStore } from '../shell/appStore';
import { setUpDialogTests } from './testBridge';

// Real pdf-lib work behind every step: give a loaded machine time rather than fail on it.
configure({ asyncUtilTimeout: 10000 });
vi.setConfig({ testTimeout: 30000 });
// A worker is a flag here: whether it was let go.
const fake = vi.hoisted(() => ({ getDocument: vi.fn(), PDFWorker: class { destroyed = false; destroy = () => void (this.destroyed = true); } }));
vi.mock('pdfjs-dist', () => ({ GlobalWorkerOptions: { workerSrc: '' }, getDocument: fake.getDocument, PDFWorker: fake.PDFWorker }));

const { PageManager } = await import('./PageManager');
const { putIntoTab } = await import('./tabResult');

/** Pages told apart by their width: page i is 200 + i points wide. */
async function pagesPdf(count: number): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  for (let i = 1; i <= count; i++) doc.addPage([200 + i, 300]);
  return doc.save();
}

async function pagesOf(data: Uint8Array) {
  const doc = await PDFDocument.load(data);
  return doc.getPages().map((p) => ({ page: p.getWidth() - 200, rotation: p.getRotation().angle }));
}

/** pdf.js as far as the thumbnails use it; each drawn page is encoded as "<run>-<page>-<rotation>". */
let runs: Array<{ release: () => void; destroy: ReturnType<typeof vi.fn> }>;
let viewports: unknown[];
function fakePdfJs({ held = false } = {}) {
  fake.getDocument.mockImplementation(({ data }: { data: Uint8Array }) => {
    const run = runs.length + 1;
    let release!: () => void;
    const gate = held ? new Promise<void>((r) => (release = r)) : Promise.resolve();
    const destroy = vi.fn(() => Promise.resolve());
    runs.push({ release: () => release?.(), destroy });
    const promise = gate.then(async () => {
      const doc = await PDFDocument.load(data);
      return {
        numPages: doc.getPageCount(),
        getPage: async (n: number) => ({
          getViewport: (o: { scale: number }) => (viewports.push(o), { width: 100, height: 140 }),
          render: ({ canvas }: { canvas: HTMLCanvasElement }) => {
            canvas.dataset.label = `${run}-${n}-${doc.getPage(n - 1).getRotation().angle}`;
            return { promise: Promise.resolve() };
          },
          cleanup: () => {},
        }),
      };
    });
    return { promise, destroy };
  });
}

const bridge = setUpDialogTests();
const written = () => bridge().writes;

async function openOn(count: number, bytes?: Uint8Array) {
  const data = bytes ?? (await pagesPdf(count));
  useAppStore.setState({ tabs: [], activeTabId: null, toolsOpen: true, activeTool: 'page-manager' });
  useAppStore.getState().addTab({ name: 'doc.pdf', path: '/d/doc.pdf', data, numPages: count });
  const view = render(<PageManager />);
  const q = (sel: string) => view.container.querySelector<HTMLElement>(sel)!;
  const pages = () => [...view.container.querySelectorAll<HTMLElement>('.pm-page')];
  const page = (n: number) => pages().find((p) => p.dataset.page === String(n))!;
  const shown = () => pages().map((p) => Number(p.querySelector('.pm-page-num')!.textContent));
  const selected = () => pages().filter((p) => p.classList.contains('selected')).map((p) => Number(p.dataset.page));
  const button = (label: string) =>
    [...view.container.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent!.includes(label))!;
  const apply = () => q('.tool-btn-primary') as HTMLButtonElement;
  return { ...view, data, q, pages, page, shown, selected, button, apply };
}

const tab = () => useAppStore.getState().tabs[0];

beforeEach(() => {
  runs = [];
  viewports = [];
  fake.getDocument.mockReset();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => ({}) as CanvasRenderingContext2D);
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation(function (this: HTMLCanvasElement, type, quality) {
    return `data:${type};q=${quality};${this.dataset.label}`;
  });
});

describe('PageManager', () => {
  it('shows every page in order with its thumbnail, and Apply disabled until something changes', async () => {
    fakePdfJs();
    const ui = await openOn(5);
    expect(ui.shown()).toEqual([1, 2, 3, 4, 5]);
    expect(ui.q('.tool-modal-subtitle').textContent).toBe('5 pages');
    expect(ui.apply().disabled).toBe(true);
    expect(ui.apply().textContent).toBe('Apply Changes');
    expect(ui.pages()[0].querySelector('.pm-page-placeholder')!.textContent).toBe('1');

    await waitFor(() => expect(ui.container.querySelectorAll('.pm-page img')).toHaveLength(5));
    const img = ui.page(3).querySelector('img')!;
    expect([img.alt, img.getAttribute('src')]).toEqual(['Page 3', 'data:image/jpeg;q=0.5;1-3-0']);
    expect(viewports[0]).toEqual({ scale: 0.25 });
    // pdf.js takes over the buffer it is given: never the tab's own.
    expect(fake.getDocument.mock.calls[0][0].data).not.toBe(tab().data);
    expect(runs[0].destroy).toHaveBeenCalled();
    // Buttons carry the first word of their texts, in Spanish too.
    expect(['Delete', 'Rotation 90°', 'Extract'].map((l) => ui.button(l).disabled)).toEqual([true, true, true]);
    act(() => void i18n.changeLanguage('es'));
    expect(ui.button('Borrar')).toBeTruthy();
    expect(ui.button('Extraer')).toBeTruthy();
    expect(ui.q('.tool-modal-subtitle').textContent).toBe('5 páginas');
  });

  it('selects with plain, Shift and Ctrl clicks and never deletes every page', async () => {
    fakePdfJs();
    const ui = await openOn(5);
    fireEvent.click(ui.page(2));
    fireEvent.click(ui.page(4), { shiftKey: true });
    expect(ui.selected()).toEqual([2, 3, 4]);
    fireEvent.click(ui.page(3), { ctrlKey: true });
    expect(ui.selected()).toEqual([2, 4]);
    expect(ui.q('.tool-modal-subtitle').textContent).toBe('5 pages · 2 selected');
    fireEvent.click(ui.page(1), { metaKey: true });
    fireEvent.click(ui.page(5), { shiftKey: true });
    expect(ui.selected()).toEqual([1, 2, 3, 4, 5]);
    expect(ui.button('Delete').disabled).toBe(true);
    fireEvent.click(ui.page(4));
    expect(ui.selected()).toEqual([4]);
    fireEvent.click(ui.page(4));
    expect(ui.selected()).toEqual([]);
  });

  it('deletes pages 2 and 3 of five and applies 1, 4, 5 to the tab, closing dialog and panel', async () => {
    fakePdfJs();
    const ui = await openOn(5);
    fireEvent.click(ui.page(2));
    fireEvent.click(ui.page(3), { ctrlKey: true });
    fireEvent.click(ui.button('Delete'));
    expect(ui.shown()).toEqual([1, 4, 5]);
    expect(ui.selected()).toEqual([]);
    expect(ui.q('.tool-modal-subtitle').textContent).toBe('3 pages · Modified');
    expect(tab().data).toBe(ui.data);

    fireEvent.click(ui.apply());
    await waitFor(() => expect(useAppStore.getState().activeTool).toBeNull());
    expect(useAppStore.getState().toolsOpen).toBe(false);
    expect(tab().numPages).toBe(3);
    expect((await pagesOf(tab().data)).map((p) => p.page)).toEqual([1, 4, 5]);
    expect([tab().name, tab().path]).toEqual(['doc.pdf', '/d/doc.pdf']);
  });

  it('moves a dragged page to the target position and marks the target while dragging', async () => {
    fakePdfJs();
    const ui = await openOn(4);
    const drag = (from: number, onto: number) => {
      fireEvent.dragStart(ui.page(from), { dataTransfer: { setData: () => {}, effectAllowed: '' } });
      fireEvent.dragEnter(ui.page(onto));
      expect(ui.page(onto).classList.contains('drag-over')).toBe(true);
      fireEvent.dragEnd(ui.page(from));
    };
    drag(1, 3);
    expect(ui.shown()).toEqual([2, 3, 1, 4]);
    expect(ui.container.querySelector('.drag-over')).toBeNull();
    expect(ui.apply().disabled).toBe(false);
    drag(4, 3);
    expect(ui.shown()).toEqual([2, 4, 3, 1]);
    drag(3, 3);
    expect(ui.shown()).toEqual([2, 4, 3, 1]);

    fireEvent.click(ui.apply());
    await waitFor(() => expect(tab().numPages).toBe(4));
    expect((await pagesOf(tab().data)).map((p) => p.page)).toEqual([2, 4, 3, 1]);
  });

  it('keeps both of two quick rotations, redraws the thumbnails, and leaves the tab alone until Apply', async () => {
    fakePdfJs();
    const ui = await openOn(3);
    fireEvent.click(ui.page(1));
    fireEvent.click(ui.button('Rotation 90°'));
    fireEvent.click(ui.button('Rotation 90°'));
    expect(ui.apply().textContent).toBe('Applying...');
    await waitFor(() => expect(ui.page(1).querySelector('img')?.getAttribute('src')).toMatch(/-1-180$/));
    expect(ui.apply().disabled).toBe(false);
    expect(ui.selected()).toEqual([1]);
    expect(tab().data).toBe(ui.data);

    fireEvent.click(ui.apply());
    await waitFor(() => expect(useAppStore.getState().activeTool).toBeNull());
    expect(await pagesOf(tab().data)).toEqual([
      { page: 1, rotation: 180 },
      { page: 2, rotation: 0 },
      { page: 3, rotation: 0 },
    ]);
  });

  it('extracts in selection order through the save dialog, and a cancelled dialog writes nothing', async () => {
    fakePdfJs();
    const ui = await openOn(5);
    fireEvent.click(ui.page(5));
    fireEvent.click(ui.page(2), { ctrlKey: true });
    bridge().saveAnswers.push(null);
    fireEvent.click(ui.button('Extract'));
    await waitFor(() =>
      expect(bridge().dialogOptions('plugin:dialog|save')).toEqual([
        { filters: [{ name: 'PDF', extensions: ['pdf'] }], defaultPath: 'extracted.pdf' },
      ]),
    );
    await waitFor(() => expect(ui.apply().textContent).toBe('Apply Changes'));
    expect(written()).toEqual([]);

    bridge().saveAnswers.push('/out/picked.pdf');
    fireEvent.click(ui.button('Extract'));
    await waitFor(() => expect(written()).toHaveLength(1));
    expect(written()[0].path).toBe('/out/picked.pdf');
    expect((await pagesOf(written()[0].data)).map((p) => p.page)).toEqual([5, 2]);
    expect(useAppStore.getState().activeTool).toBe('page-manager');
    expect(ui.selected()).toEqual([2, 5]);
  });

  it('lets only the newest thumbnail run show, and logs a failed one keeping what is shown', async () => {
    fakePdfJs({ held: true });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ui = await openOn(2);
    await waitFor(() => expect(runs).toHaveLength(1));
    fireEvent.click(ui.page(2));
    fireEvent.click(ui.button('Rotation 90°'));
    await waitFor(() => expect(runs).toHaveLength(2));
    runs[1].release();
    await waitFor(() => expect(ui.page(2).querySelector('img')?.getAttribute('src')).toMatch(/2-2-90$/));
    runs[0].release();
    await new Promise((r) => setTimeout(r, 30));
    expect(ui.page(1).querySelector('img')!.getAttribute('src')).toMatch(/2-1-0$/);

    const failure = new Error('bad page');
    fake.getDocument.mockImplementationOnce(() => ({ promise: Promise.reject(failure), destroy: vi.fn() }));
    fireEvent.click(ui.button('Rotation 90°'));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Thumb gen failed:', failure));
    expect(ui.page(2).querySelector('img')!.getAttribute('src')).toMatch(/2-2-90$/);
  });

  it('works on the tab as another run leaves it: a compress landing while it is open is kept by Apply', async () => {
    fakePdfJs();
    const ui = await openOn(4);
    /** What the other run makes of the tab: every page 310 points high instead of 300. */
    const heighten = async (data: Uint8Array) => {
      const doc = await PDFDocument.load(data);
      for (const p of doc.getPages()) p.setSize(p.getWidth(), 310);
      return doc.save();
    };
    const heights = async (data: Uint8Array) => (await PDFDocument.load(data)).getPages().map((p) => p.getHeight());

    // Before any change: the thumbnails follow the tab's new bytes.
    const first = await heighten(ui.data);
    act(() => void putIntoTab(tab().id, first, 4));
    await waitFor(() => expect(fake.getDocument.mock.lastCall?.[0].data).toEqual(first));
    await waitFor(() => expect(ui.page(1).querySelector('img')?.getAttribute('src')).toMatch(`;${runs.length}-1-0`));

    // After a rotation and a deletion: the same changes are made on the bytes that land.
    fireEvent.click(ui.page(1));
    fireEvent.click(ui.button('Rotation 90°'));
    await waitFor(() => expect(ui.apply().disabled).toBe(false));
    fireEvent.click(ui.page(2));
    fireEvent.click(ui.button('Delete'));
    const second = await heighten(first);
    act(() => void putIntoTab(tab().id, second, 4));
    fireEvent.click(ui.apply());
    await waitFor(() => expect(useAppStore.getState().activeTool).toBeNull());
    expect(await pagesOf(tab().data)).toEqual([
      { page: 1, rotation: 90 },
      { page: 3, rotation: 0 },
      { page: 4, rotation: 0 },
    ]);
    expect(await heights(tab().data)).toEqual([310, 310, 310]);
    expect(tab().data).not.toBe(second);
  });

  it('puts an apply into no tab when another tab became active meanwhile', async () => {
    fakePdfJs();
    const ui = await openOn(3);
    fireEvent.click(ui.page(1));
    fireEvent.click(ui.button('Delete'));
    const before = tab();
    fireEvent.click(ui.apply());
    act(() => useAppStore.getState().addTab({ name: 'other.pdf', path: '/o.pdf', data: new Uint8Array([1]), numPages: 1 }));
    await waitFor(() => expect(useAppStore.getState().activeTool).toBeNull());
    const [first, other] = useAppStore.getState().tabs;
    expect(first).toBe(before);
    expect([other.numPages, other.data.length]).toEqual([1, 1]);
  });

  it('logs a failed apply and keeps the tab and the dialog', async () => {
    fakePdfJs();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ui = await openOn(2, new Uint8Array([1, 2, 3]));
    fireEvent.click(ui.page(1));
    fireEvent.click(ui.button('Delete'));
    fireEvent.click(ui.apply());
    await waitFor(() => expect(error).toHaveBeenCalledWith('Apply failed:', expect.anything()));
    expect(tab().data).toEqual(new Uint8Array([1, 2, 3]));
    expect(useAppStore.getState().activeTool).toBe('page-manager');
    expect(ui.apply().disabled).toBe(false);
  });

  it('takes a long document into the grid a slice a frame, draws once all are in, and lands a new set a slice a frame', async () => {
    // Frames are let through one at a time.
    const due = new Map<number, FrameRequestCallback>();
    let ids = 0;
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => (due.set(++ids, cb), ids));
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((id) => void due.delete(id));
    const frame = () =>
      act(() => {
        const now = [...due.values()];
        due.clear();
        for (const cb of now) cb(performance.now());
      });
    // A busy machine can bring React to a slice a frame or more late: frames are let through one at a
    // time until the check holds, and none after it, so that a check of what one slice brings still holds.
    const framesUntil = (check: () => void) =>
      waitFor(() => {
        try {
          check();
        } catch {
          frame();
          check();
        }
      });
    fakePdfJs();
    const ui = await openOn(300);
    const images = () => ui.pages().map((p) => p.querySelector('img')?.getAttribute('src')?.replace(/.*;/, ''));
    expect(ui.pages()).toHaveLength(120);
    expect(ui.shown().slice(-1)).toEqual([120]);
    frame();
    expect(ui.pages()).toHaveLength(240);
    await new Promise((r) => setTimeout(r, 20));
    expect(fake.getDocument).not.toHaveBeenCalled();
    frame();
    expect(ui.shown()).toEqual(Array.from({ length: 300 }, (_, i) => i + 1));
    await new Promise((r) => setTimeout(r, 20));
    expect(fake.getDocument).not.toHaveBeenCalled();
    // From after the frame that shows the last slice.
    frame();
    await framesUntil(() => expect(images().filter(Boolean)).toHaveLength(120));
    expect(images().slice(118, 122)).toEqual(['1-119-0', '1-120-0', undefined, undefined]);
    await framesUntil(() => expect(images().filter(Boolean)).toHaveLength(300));

    // A new set replaces the old one slice by slice, from the first page in view (here page 201, the grid
    // scrolled that far) round to the top; the pages not reached keep their images meanwhile.
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const page = Number((this as HTMLElement).dataset.page ?? 0);
      return { top: 0, bottom: page ? (page - 200) * 10 : 600 } as DOMRect;
    });
    fireEvent.click(ui.page(300));
    fireEvent.click(ui.button('Rotation 90°'));
    await waitFor(() => expect(ui.apply().disabled).toBe(false));
    await framesUntil(() => expect(images()[299]).toBe('2-300-90'));
    expect([199, 200, 0, 19, 20].map((i) => images()[i])).toEqual(['1-200-0', '2-201-0', '2-1-0', '2-20-0', '1-21-0']);
    await framesUntil(() => expect(images().every((src, i) => src === `2-${i + 1}-${i === 299 ? 90 : 0}`)).toBe(true));
  });

  it('draws the thumbnails in the worker that waits for the next document, and gives it back', async () => {
    fakePdfJs();
    const ui = await openOn(2);
    await waitFor(() => expect(runs[0]?.destroy).toHaveBeenCalled());
    const worker = fake.getDocument.mock.calls[0][0].worker;
    expect(worker).toBeInstanceOf(fake.PDFWorker);
    fireEvent.click(ui.page(1));
    fireEvent.click(ui.button('Rotation 90°'));
    await waitFor(() => expect(runs[1]?.destroy).toHaveBeenCalled());
    expect(fake.getDocument.mock.calls[1][0].worker).toBe(worker);
    expect(worker.destroyed).toBe(false);

    // A worker whose load failed may still hold that document: it is not kept.
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.getDocument.mockImplementationOnce(() => ({ promise: Promise.reject(new Error('bad')), destroy: vi.fn() }));
    fireEvent.click(ui.button('Rotation 90°'));
    await waitFor(() => expect(worker.destroyed).toBe(true));
  });

  it('shows an empty grid while the page count is 0, the pages once the viewer counted them, and nothing without a tab', async () => {
    fakePdfJs();
    const ui = await openOn(0);
    expect(ui.pages()).toHaveLength(0);
    await new Promise((r) => setTimeout(r, 20));
    expect(fake.getDocument).not.toHaveBeenCalled();
    // The fixture of openOn(0) has no pages; the count the viewer reports is what seeds the grid.
    act(() => useAppStore.getState().setNumPages(2));
    expect(ui.shown()).toEqual([1, 2]);
    await waitFor(() => expect(fake.getDocument).toHaveBeenCalledTimes(1));
    act(() => useAppStore.setState({ activeTabId: null }));
    expect(ui.container.innerHTML).toBe('');
  });
});
