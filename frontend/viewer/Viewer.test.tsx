// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, waitFor } from '@testing-library/react';
import { useAppStore, type DocumentTab } from '../shell/appStore';

// pdf.js cannot parse or draw in jsdom; a fake stands in for the parts the viewer calls.
const fake = vi.hoisted(() => ({
  getDocument: vi.fn(),
  textLayers: [] as Array<{ container: HTMLElement; viewport: { scale: number } }>,
  workerOptions: { workerSrc: '' },
}));

vi.mock('pdfjs-dist', () => ({
  GlobalWorkerOptions: fake.workerOptions,
  getDocument: fake.getDocument,
  PDFWorker: class {
    destroyed = false;
    destroy() {
      this.destroyed = true;
    }
  },
  TextLayer: class {
    constructor(options: { container: HTMLElement; viewport: { scale: number } }) {
      fake.textLayers.push(options);
    }
    render() {
      return Promise.resolve();
    }
  },
}));

const { Viewer } = await import('./Viewer');
const { afterFirstDrawing } = await import('./firstDrawing');
const { FOLLOW_QUIET_MS } = await import('./scrollFollower');
const { SCROLL_REST_MS } = await import('./pagesWaiting');

interface FakePage {
  rotate: number;
  getViewport: ReturnType<typeof vi.fn>;
  render: ReturnType<typeof vi.fn>;
  streamTextContent: () => unknown;
  cleanup: ReturnType<typeof vi.fn>;
}

function fakePage(rotate = 0): FakePage {
  return {
    rotate,
    // 612 × 792 pt; a quarter turn swaps the sides.
    getViewport: vi.fn(({ scale, rotation }: { scale: number; rotation: number }) => ({
      scale,
      rotation,
      width: (rotation % 180 ? 792 : 612) * scale,
      height: (rotation % 180 ? 612 : 792) * scale,
    })),
    render: vi.fn(() => ({ promise: Promise.resolve(), cancel: vi.fn() })),
    streamTextContent: () => ({ stream: true, cancel: () => Promise.resolve() }),
    cleanup: vi.fn(() => true),
  };
}

function fakeDocument(numPages: number, getPage?: (n: number) => Promise<FakePage>) {
  const pages = new Map<number, FakePage>();
  return {
    numPages,
    pages,
    getPage: vi.fn(
      getPage ??
        ((n: number) => {
          if (!pages.has(n)) pages.set(n, fakePage());
          return Promise.resolve(pages.get(n)!);
        }),
    ),
    destroy: vi.fn(() => Promise.resolve()),
    cleanup: vi.fn(() => Promise.resolve()),
  };
}

type FakeDocument = ReturnType<typeof fakeDocument>;

/** A loading task whose outcome the test decides. */
function deferredTask() {
  let resolve!: (doc: FakeDocument) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<FakeDocument>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject, destroy: vi.fn(() => Promise.resolve()) };
}

function tab(id: string, over: Partial<DocumentTab> = {}): DocumentTab {
  return { id, name: `${id}.pdf`, path: `/docs/${id}.pdf`, data: new Uint8Array([1, 2, 3]), numPages: 0, currentPage: 1, zoom: 1, rotation: 0, ...over };
}

const app = () => useAppStore.getState();
const boxes = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>('.viewer-page')];
const box = (c: HTMLElement, n: number) => c.querySelector<HTMLElement>(`.viewer-page[data-page-number="${n}"]`)!;

// Layout jsdom lacks: an 800 px high view, pages 1000 px apart from the content's top. A box of a group
// not shown is out of the layout, as in the web view (viewer.css): its rectangle is empty.
function stubLayout() {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const hidden = this.classList.contains('viewer-page') && !('near' in (this.parentElement as HTMLElement).dataset);
    if (hidden) return { top: 0, bottom: 0, left: 0, right: 0, width: 0, height: 0, x: 0, y: 0, toJSON() {} } as DOMRect;
    const viewer = this.closest('.viewer') as HTMLElement | null;
    const scroll = viewer?.scrollTop ?? 0;
    // A group of boxes reaches from its first box's top to its last box's bottom.
    const group = this.classList.contains('viewer-group');
    const first = group ? this.firstElementChild : this;
    const page = (first as HTMLElement | null)?.dataset?.pageNumber;
    const last = group ? Number((this.lastElementChild as HTMLElement).dataset.pageNumber) : Number(page);
    const top = this.classList.contains('viewer') ? 0 : page ? (Number(page) - 1) * 1000 - scroll : 0;
    const height = this.classList.contains('viewer') ? 800 : page ? (last - Number(page)) * 1000 + 800 : 0;
    return { top, bottom: top + height, left: 0, right: 600, width: 600, height, x: 0, y: top, toJSON() {} } as DOMRect;
  });
}

let scrollTo: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fake.getDocument.mockReset();
  fake.textLayers.length = 0;
  scrollTo = vi.fn();
  Element.prototype.scrollTo = scrollTo as unknown as typeof Element.prototype.scrollTo;
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => ({}) as CanvasRenderingContext2D);
  stubLayout();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function open(tabs: DocumentTab[], active = tabs[0].id) {
  useAppStore.setState({ tabs, activeTabId: active, annotationMode: null });
}

describe('loading', () => {
  it('shows the loading view, hands pdf.js a copy, then page boxes with placeholders and the count', async () => {
    const task = deferredTask();
    fake.getDocument.mockReturnValue(task);
    const t1 = tab('tab-1');
    open([t1]);
    const { container } = render(<Viewer />);

    expect(container.querySelector('.loading .loading-text')!.textContent).toBe('Loading PDF...');
    const { data } = fake.getDocument.mock.calls[0][0] as { data: Uint8Array };
    expect(data).not.toBe(t1.data);
    expect([...data]).toEqual([...t1.data]);

    // Drawings that do not end keep the placeholders however long act takes to settle.
    const undrawn = () => {
      const page = fakePage();
      page.render.mockImplementation(() => ({ promise: new Promise(() => {}), cancel: vi.fn() }));
      return Promise.resolve(page);
    };
    await act(async () => task.resolve(fakeDocument(3, undrawn)));
    expect(app().getActiveTab()!.numPages).toBe(3);
    expect(container.querySelector('.loading')).toBeNull();
    expect(boxes(container).map((b) => [b.dataset.pageNumber, b.textContent])).toEqual([
      ['1', 'Page 1'],
      ['2', 'Page 2'],
      ['3', 'Page 3'],
    ]);
  });

  it('lets only the newest load touch the viewer and the store', async () => {
    const slow = deferredTask();
    const quick = deferredTask();
    fake.getDocument.mockReturnValueOnce(slow).mockReturnValueOnce(quick);
    open([tab('tab-1'), tab('tab-2')]);
    const { container } = render(<Viewer />);

    act(() => app().setActiveTab('tab-2'));
    // Destroying the loading task also releases a document it still comes up with.
    expect(slow.destroy).toHaveBeenCalled();
    await act(async () => quick.resolve(fakeDocument(3)));
    await act(async () => slow.resolve(fakeDocument(9)));

    expect(quick.destroy).not.toHaveBeenCalled();
    expect(app().tabs.map((t) => t.numPages)).toEqual([0, 3]);
    expect(boxes(container)).toHaveLength(3);
  });

  it('draws the tab it left from the document still open when switching back, and lets it go once the tab goes', async () => {
    const first = { promise: Promise.resolve(fakeDocument(3)), destroy: vi.fn(() => Promise.resolve()) };
    const second = { promise: Promise.resolve(fakeDocument(2)), destroy: vi.fn(() => Promise.resolve()) };
    fake.getDocument.mockReturnValueOnce(first).mockReturnValueOnce(second);
    open([tab('tab-1', { data: new Uint8Array([1]) }), tab('tab-2', { data: new Uint8Array([2]) }), tab('tab-3', { data: new Uint8Array([3]) })]);
    const { container } = render(<Viewer />);
    await waitFor(() => expect(box(container, 3)).not.toBeNull());
    const drawnFirst = (await first.promise).getPage;

    act(() => app().setActiveTab('tab-2'));
    await waitFor(() => expect(boxes(container)).toHaveLength(2));
    expect(first.destroy).not.toHaveBeenCalled();

    // Back to the first tab: the loading steps as ever, the pages from the document still open.
    act(() => app().setActiveTab('tab-1'));
    expect(container.querySelector('.loading')).not.toBeNull();
    await waitFor(() => expect(box(container, 1).dataset.renderedKey).toBe('1-0'));
    expect(fake.getDocument).toHaveBeenCalledTimes(2);
    expect(drawnFirst).toHaveBeenCalledWith(1);
    expect(boxes(container)).toHaveLength(3);
    // The second tab's document is the one kept now; the first stays open while it is shown.
    expect(second.destroy).not.toHaveBeenCalled();
    expect(first.destroy).not.toHaveBeenCalled();

    // A third tab is shown, and the first one closes: nothing is kept for bytes no tab holds.
    fake.getDocument.mockReturnValueOnce({ promise: Promise.resolve(fakeDocument(1)), destroy: vi.fn(() => Promise.resolve()) });
    act(() => app().setActiveTab('tab-3'));
    await waitFor(() => expect(boxes(container)).toHaveLength(1));
    expect(second.destroy).toHaveBeenCalled();
    expect(first.destroy).not.toHaveBeenCalled();
    act(() => app().removeTab('tab-1'));
    expect(first.destroy).toHaveBeenCalled();
  });

  it('logs a document that cannot be opened and keeps the placeholders', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const task = deferredTask();
    fake.getDocument.mockReturnValue(task);
    open([tab('tab-1', { numPages: 2 })]);
    const { container } = render(<Viewer />);

    const failure = new Error('Invalid PDF structure.');
    await act(async () => task.reject(failure));
    expect(error).toHaveBeenCalledWith('Failed to load PDF:', failure);
    expect(container.querySelector('.loading')).toBeNull();
    expect(boxes(container).map((b) => b.textContent)).toEqual(['Page 1', 'Page 2']);
    await new Promise((r) => setTimeout(r, 80));
    expect(container.querySelector('canvas')).toBeNull();
  });

  it('releases its document when it goes', async () => {
    const task = { promise: Promise.resolve(fakeDocument(1)), destroy: vi.fn(() => Promise.resolve()) };
    fake.getDocument.mockReturnValue(task);
    open([tab('tab-1')]);
    const view = render(<Viewer />);
    await act(async () => {});
    expect(task.destroy).not.toHaveBeenCalled();
    view.unmount();
    expect(task.destroy).toHaveBeenCalled();
  });
});

async function showDocument(doc: FakeDocument, over: Partial<DocumentTab> = {}) {
  fake.getDocument.mockReturnValue({ promise: Promise.resolve(doc), destroy: vi.fn(() => Promise.resolve()) });
  open([tab('tab-1', { numPages: doc.numPages, ...over })]);
  const view = render(<Viewer />);
  await act(async () => {});
  // The boxes come once the current page's drawing is under way, or after a short wait without it.
  await waitFor(() => expect(view.container.querySelector('.viewer')).not.toBeNull());
  return view;
}

describe('drawing', () => {
  it('draws only the pages within one view height, at 1.5 times their size, with text and annotation layers', async () => {
    const doc = fakeDocument(5);
    const { container } = await showDocument(doc);
    await waitFor(() => expect(box(container, 2).dataset.renderedKey).toBe('1-0'));

    expect(box(container, 1).dataset.renderedKey).toBe('1-0');
    expect(box(container, 3).dataset.renderedKey).toBeUndefined();
    expect(box(container, 3).textContent).toBe('Page 3');
    expect(new Set(doc.getPage.mock.calls.map(([n]) => n))).toEqual(new Set([1, 2]));

    const page1 = box(container, 1);
    const canvas = page1.querySelector('canvas')!;
    expect([canvas.width, canvas.height]).toEqual([918, 1188]);
    expect([canvas.style.width, canvas.style.height]).toEqual(['612px', '792px']);
    expect([page1.style.width, page1.style.height]).toEqual(['612px', '792px']);
    expect(page1.querySelector('.viewer-page-label')).toBeNull();

    const drawViewport = doc.pages.get(1)!.render.mock.calls[0][0].viewport;
    expect(drawViewport.scale).toBe(1.5);
    const textLayer = page1.querySelector<HTMLElement>('.viewer-text-layer')!;
    expect(textLayer.style.getPropertyValue('--total-scale-factor')).toBe('1');
    expect(fake.textLayers.find((l) => l.container === textLayer)!.viewport.scale).toBe(1);

    const layer = page1.querySelector<HTMLElement>('.annotation-layer')!;
    expect([layer.style.width, layer.style.height]).toEqual(['612px', '792px']);
  });

  it('draws again in place after a zoom or rotation change, passing the page rotation plus the view rotation', async () => {
    const doc = fakeDocument(1, () => Promise.resolve(turned));
    const turned = fakePage(90);
    const { container } = await showDocument(doc);
    await waitFor(() => expect(box(container, 1).dataset.renderedKey).toBe('1-0'));
    const canvas = box(container, 1).querySelector('canvas');
    expect(box(container, 1).style.width).toBe('792px');

    act(() => app().setZoom(1.15));
    await waitFor(() => expect(box(container, 1).dataset.renderedKey).toBe('1.15-0'));
    act(() => app().rotate());
    await waitFor(() => expect(box(container, 1).dataset.renderedKey).toBe('1.15-90'));

    expect(box(container, 1).querySelector('canvas')).toBe(canvas);
    expect(box(container, 1).querySelectorAll('.viewer-text-layer')).toHaveLength(1);
    const rotations = turned.getViewport.mock.calls.map(([o]) => o.rotation);
    expect(new Set(rotations)).toEqual(new Set([90, 180]));
    expect(box(container, 1).style.width).toBe(`${612 * 1.15}px`);
  });

  it('logs a page that fails and draws the others; a failed page is tried again by a later pass', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('bad page');
    let broken = true;
    const ok = new Map<number, FakePage>();
    const doc = fakeDocument(2, (n) => {
      if (n === 2 && broken) return Promise.reject(failure);
      if (!ok.has(n)) ok.set(n, fakePage());
      return Promise.resolve(ok.get(n)!);
    });
    const { container } = await showDocument(doc);
    await waitFor(() => expect(error).toHaveBeenCalledWith('Render error page 2:', failure));
    await waitFor(() => expect(box(container, 1).dataset.renderedKey).toBe('1-0'));
    expect(box(container, 2).dataset.renderedKey).toBeUndefined();

    broken = false;
    act(() => app().setZoom(2));
    await waitFor(() => expect(box(container, 2).dataset.renderedKey).toBe('2-0'));
  });

  it('draws a page again at the new zoom when the change came while it was being drawn', async () => {
    const doc = fakeDocument(1);
    const finishPageOne = holdPageOne(doc);
    const { container } = await showDocument(doc);
    // The drawing started as the document arrived has gone on in page 1's box, which it sized.
    await waitFor(() => expect(box(container, 1).style.width).toBe('612px'));
    expect(doc.pages.get(1)!.render).toHaveBeenCalledTimes(1);
    act(() => app().setZoom(1.15));
    // The passes of the change find the page still being drawn and leave it.
    await new Promise((r) => setTimeout(r, 80));
    expect(doc.pages.get(1)!.render).toHaveBeenCalledTimes(1);

    await act(async () => finishPageOne());
    await waitFor(() => expect(box(container, 1).dataset.renderedKey).toBe('1.15-0'));
    expect(box(container, 1).style.width).toBe(`${612 * 1.15}px`);
  });

  it('starts the current page as its document arrives and finishes that drawing in its box, or drops it for a newer view', async () => {
    const task = deferredTask();
    fake.getDocument.mockReturnValue(task);
    open([tab('tab-1', { currentPage: 2, numPages: 3 })]);
    const { container } = render(<Viewer />);
    const doc = fakeDocument(3);
    await act(async () => task.resolve(doc));
    await waitFor(() => expect(box(container, 2).dataset.renderedKey).toBe('1-0'));
    // One drawing of the current page, into the canvas that went into its box.
    const page2 = doc.pages.get(2)!;
    expect(page2.render).toHaveBeenCalledTimes(1);
    expect(box(container, 2).querySelector('canvas')).toBe(page2.render.mock.calls[0][0].canvas);
    cleanup();

    // The zoom changes before the page has its box: the early drawing is cancelled, the page drawn anew.
    const again = deferredTask();
    fake.getDocument.mockReturnValue(again);
    open([tab('tab-2', { numPages: 1 })]);
    const second = render(<Viewer />);
    const other = fakeDocument(1);
    const held = fakePage();
    const cancel = vi.fn();
    held.render.mockImplementationOnce(() => ({ promise: new Promise<void>(() => {}), cancel }));
    other.pages.set(1, held);
    await act(async () => {
      again.resolve(other);
      await Promise.resolve();
      app().setZoom(2);
    });
    await waitFor(() => expect(box(second.container, 1).dataset.renderedKey).toBe('2-0'));
    expect(cancel).toHaveBeenCalled();
    expect(held.render).toHaveBeenCalledTimes(2);
    const canvas = box(second.container, 1).querySelector('canvas')!;
    expect(canvas).toBe(held.render.mock.calls[1][0].canvas);
    expect(held.render.mock.calls[0][0].canvas.width).toBe(0);
  });

  it('ignores a cancelled drawing and leaves a canvas without a 2-D context unkeyed', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(HTMLCanvasElement.prototype.getContext).mockReturnValue(null);
    const doc = fakeDocument(1);
    const { container } = await showDocument(doc);
    await waitFor(() => expect(box(container, 1).style.width).toBe('612px'));
    await new Promise((r) => setTimeout(r, 80));
    expect(box(container, 1).dataset.renderedKey).toBeUndefined();
    // Nothing was drawn, so the placeholder stays.
    expect(box(container, 1).querySelector('canvas')).toBeNull();
    expect(box(container, 1).textContent).toBe('Page 1');

    vi.mocked(HTMLCanvasElement.prototype.getContext).mockReturnValue({} as CanvasRenderingContext2D);
    const cancelled = Object.assign(new Error('Rendering cancelled'), { name: 'RenderingCancelledException' });
    const page = doc.pages.get(1)!;
    page.render.mockImplementationOnce(() => ({ promise: Promise.reject(cancelled), cancel: vi.fn() }));
    act(() => app().setZoom(1.5));
    await waitFor(() => expect(page.render).toHaveBeenCalledTimes(1));
    // The pass that follows draws the page; the cancelled drawing left no trace in the console.
    await waitFor(() => expect(box(container, 1).dataset.renderedKey).toBe('1.5-0'));
    expect(error).not.toHaveBeenCalled();
  });
});

/** The first drawing of page 1 of `doc` ends only when the answered function is called. */
function holdPageOne(doc: FakeDocument): () => void {
  const page = fakePage();
  let finish!: () => void;
  page.render.mockImplementationOnce(() => ({ promise: new Promise<void>((r) => (finish = r)), cancel: vi.fn() }));
  doc.pages.set(1, page);
  return () => finish();
}

describe('the first drawing of a document', () => {
  it('draws the current page before the other pages near the view', async () => {
    const doc = fakeDocument(5);
    const finishPageOne = holdPageOne(doc);
    const { container } = await showDocument(doc);
    await waitFor(() => expect(doc.pages.get(1)!.render).toHaveBeenCalled());
    await new Promise((r) => setTimeout(r, 80));
    expect(doc.getPage.mock.calls.map(([n]) => n)).not.toContain(2);
    // Its canvas goes into the box once drawn; until then the placeholder shows, and the glide that
    // settles the page in view at the top waits as well.
    expect(box(container, 1).querySelector('canvas')).toBeNull();
    expect(box(container, 1).textContent).toBe('Page 1');
    expect(scrollTo).not.toHaveBeenCalled();

    await act(async () => finishPageOne());
    await waitFor(() => expect(box(container, 2).dataset.renderedKey).toBe('1-0'));
    expect(scrollTo).toHaveBeenCalledWith({ top: 0, behavior: 'smooth' });
    expect(box(container, 1).dataset.renderedKey).toBe('1-0');
    expect(box(container, 1).querySelector(':scope > canvas')).not.toBeNull();
    expect(box(container, 1).querySelector('.viewer-page-label')).toBeNull();
  });

  it('keeps no page blank behind a page whose drawing never ends, at the start or later', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const drawn = new Map<number, FakePage>();
      const doc = fakeDocument(6, (n) => {
        if (n === 1 || n === 3) return new Promise<FakePage>(() => {});
        if (!drawn.has(n)) drawn.set(n, fakePage());
        return Promise.resolve(drawn.get(n)!);
      });
      const { container } = await showDocument(doc);
      const viewer = container.querySelector<HTMLElement>('.viewer')!;
      // Passes come and go while page 1 hangs; page 2 waits no longer than the first drawing may take.
      for (let i = 0; i < 5; i++) act(() => viewer.dispatchEvent(new Event('scroll')));
      await act(async () => vi.advanceTimersByTime(5000));
      await waitFor(() => expect(box(container, 2).dataset.renderedKey).toBe('1-0'));

      // Page 3 hangs at the top of the view; page 4 below it is drawn all the same, and a page whose
      // drawing hangs after its page came is no different.
      drawn.set(5, fakePage());
      drawn.get(5)!.render.mockImplementation(() => ({ promise: new Promise(() => {}), cancel: vi.fn() }));
      viewer.scrollTop = 2000;
      act(() => viewer.dispatchEvent(new Event('scroll')));
      await waitFor(() => expect(box(container, 4).dataset.renderedKey).toBe('1-0'));
      expect(box(container, 3).dataset.renderedKey).toBeUndefined();
      viewer.scrollTop = 3500;
      act(() => viewer.dispatchEvent(new Event('scroll')));
      await waitFor(() => expect(box(container, 6).dataset.renderedKey).toBe('1-0'));
      expect(box(container, 5).dataset.renderedKey).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });

  it('holds back the boxes below the first screenful and the thumbnails until it is done', async () => {
    const doc = fakeDocument(40);
    const finishPageOne = holdPageOne(doc);
    const thumbnails = vi.fn();
    const { container } = await showDocument(doc);
    const withdraw = afterFirstDrawing(thumbnails);
    await waitFor(() => expect(doc.pages.get(1)!.render).toHaveBeenCalled());
    expect(boxes(container)).toHaveLength(13);
    expect(thumbnails).not.toHaveBeenCalled();

    await act(async () => finishPageOne());
    await waitFor(() => expect(boxes(container)).toHaveLength(40));
    expect(thumbnails).toHaveBeenCalledTimes(1);
    expect(boxes(container).map((b) => Number(b.dataset.pageNumber))).toEqual(Array.from({ length: 40 }, (_, i) => i + 1));
    withdraw();
  });

  it('lets nothing wait for a document that cannot be opened', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.getDocument.mockReturnValue({ promise: Promise.reject(new Error('Invalid PDF structure.')), destroy: vi.fn(() => Promise.resolve()) });
    open([tab('tab-1', { numPages: 30 })]);
    const { container } = render(<Viewer />);
    await act(async () => {});
    const thumbnails = vi.fn();
    afterFirstDrawing(thumbnails);
    expect(thumbnails).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(boxes(container)).toHaveLength(30));
  });
});

/** The quiet time after a glide runs on a fake clock, which also moves on by itself. */
function useQuietClock() {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['setTimeout', 'clearTimeout'] });
  });
  afterEach(() => {
    // The view's rest after the last scroll, among others, ends on this clock.
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
  });
}

/** The glide after the load has begun, and its quiet time is over. */
async function quietTimeOver() {
  await waitFor(() => expect(scrollTo).toHaveBeenCalled());
  await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));
}

describe('groups of page boxes', () => {
  useQuietClock();
  it('shows whole the groups that hold a page near the view, and lets the others go at the height they had', async () => {
    const { container } = await showDocument(fakeDocument(45));
    await waitFor(() => expect(box(container, 2).dataset.renderedKey).toBe('1-0'));
    const groups = () =>
      [...container.querySelectorAll<HTMLElement>('.viewer-canvas-wrapper > .viewer-group')].map((g) => [
        g.style.getPropertyValue('--viewer-group-pages'),
        g.dataset.near ?? null,
        g.style.getPropertyValue('--viewer-group-height'),
      ]);
    await waitFor(() => expect(boxes(container)).toHaveLength(45));
    expect(groups()).toEqual([['20', '', ''], ['20', null, ''], ['5', null, '']]);
    expect(boxes(container).map((b) => b.dataset.pageNumber)).toEqual(Array.from({ length: 45 }, (_, i) => String(i + 1)));

    await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));
    const viewer = container.querySelector<HTMLElement>('.viewer')!;
    viewer.scrollTop = 25000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    expect(groups()).toEqual([['20', null, '19800px'], ['20', '', ''], ['5', null, '']]);
    await waitFor(() => expect(box(container, 26).dataset.renderedKey).toBe('1-0'));

    // Pages 40 and 41 are near: both their groups show.
    await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));
    viewer.scrollTop = 39500;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    expect(groups().map(([, near]) => near)).toEqual([null, '', '']);
  });
});

describe('giving drawings back', () => {
  useQuietClock();
  it('lets the pages scrolled far away go back to placeholders of the same size, and draws them again near the view', async () => {
    const doc = fakeDocument(10);
    const { container } = await showDocument(doc);
    await waitFor(() => expect(box(container, 2).dataset.renderedKey).toBe('1-0'));
    const canvas = box(container, 1).querySelector('canvas')!;
    const viewer = container.querySelector<HTMLElement>('.viewer')!;
    await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));

    // An 800 px view at 5000: page 1 ends 4200 px above it, beyond the three view heights kept.
    viewer.scrollTop = 5000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    const page1 = box(container, 1);
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
    expect(page1.querySelector('canvas')).toBeNull();
    expect(page1.querySelector('.viewer-text-layer')).toBeNull();
    expect(page1.dataset.renderedKey).toBeUndefined();
    expect(page1.querySelector('.viewer-page-label')!.textContent).toBe('Page 1');
    expect([page1.style.width, page1.style.height]).toEqual(['612px', '792px']);
    expect(page1.querySelector('.annotation-layer')).not.toBeNull();
    await waitFor(() => expect(doc.pages.get(1)!.cleanup).toHaveBeenCalled());
    await waitFor(() => expect(box(container, 5).dataset.renderedKey).toBe('1-0'));

    await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));
    viewer.scrollTop = 7000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    await waitFor(() => expect(box(container, 9).dataset.renderedKey).toBe('1-0'));
    // Page 5 ends 2200 px above the view: out of the render window, but near enough to keep its drawing.
    expect(box(container, 5).dataset.renderedKey).toBe('1-0');

    await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));
    viewer.scrollTop = 0;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    await waitFor(() => expect(box(container, 1).dataset.renderedKey).toBe('1-0'));
    expect(box(container, 1).querySelector('canvas')!.width).toBe(918);
    // The label is React's and goes with the next rendering.
    await waitFor(() => expect(box(container, 1).querySelector('.viewer-page-label')).toBeNull());
    expect([5, 6, 7, 8, 9].filter((n) => box(container, n).querySelector('canvas'))).toEqual([]);
  });
});

describe('cleaning up the document', () => {
  useQuietClock();
  it('cleans up once enough pages went back, never under a running drawing', async () => {
    const doc = fakeDocument(100);
    const held = fakePage();
    let finish!: () => void;
    held.render.mockImplementationOnce(() => ({ promise: new Promise<void>((r) => (finish = r)), cancel: vi.fn() }));
    doc.pages.set(50, held);
    const { container } = await showDocument(doc);
    await waitFor(() => expect(box(container, 2).dataset.renderedKey).toBe('1-0'));
    const viewer = container.querySelector<HTMLElement>('.viewer')!;
    // Three view heights a step, as a reader paging on, each once the glide to the last step's page
    // has ended; the page at the top is drawn each time.
    const stepTo = async (top: number) => {
      await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));
      viewer.scrollTop = top;
      act(() => viewer.dispatchEvent(new Event('scroll')));
      await waitFor(() => expect(box(container, top / 1000 + 1).dataset.renderedKey).toBe('1-0'));
    };

    let top = 3000;
    for (; top <= 45000 && doc.cleanup.mock.calls.length === 0; top += 3000) await stepTo(top);
    expect(doc.cleanup).toHaveBeenCalled();
    // Page 50's drawing starts here and does not end while the reader pages on past it.
    await stepTo(48000);
    await waitFor(() => expect(held.render).toHaveBeenCalled());
    const before = doc.cleanup.mock.calls.length;
    for (top = 51000; top <= 96000; top += 3000) await stepTo(top);
    expect(doc.cleanup).toHaveBeenCalledTimes(before);

    await act(async () => finish());
    await waitFor(() => expect(doc.cleanup.mock.calls.length).toBeGreaterThan(before));
    expect(box(container, 50).querySelector('canvas')).toBeNull();
  }, 60000);
});

describe('giving back drawings that end far away', () => {
  useQuietClock();
  it('lets a page go when its drawing ends after it was scrolled far from the view', async () => {
    const doc = fakeDocument(10);
    const finishPageOne = holdPageOne(doc);
    const { container } = await showDocument(doc);
    await waitFor(() => expect(doc.pages.get(1)!.render).toHaveBeenCalled());
    await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));

    const viewer = container.querySelector<HTMLElement>('.viewer')!;
    viewer.scrollTop = 7000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    await act(async () => finishPageOne());
    await waitFor(() => expect(box(container, 8).dataset.renderedKey).toBe('1-0'));
    expect(box(container, 1).querySelector('canvas')).toBeNull();
    expect(box(container, 1).dataset.renderedKey).toBeUndefined();
  });
});

describe('drawings under way', () => {
  useQuietClock();
  it('stops the drawing of a page that left the render window, and draws the page when it comes near again', async () => {
    const doc = fakeDocument(10);
    const { container } = await showDocument(doc);
    await waitFor(() => expect(box(container, 2).dataset.renderedKey).toBe('1-0'));
    await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));
    // Page 4's drawing runs, as pdf.js's does, until it is cancelled.
    const viewer = container.querySelector<HTMLElement>('.viewer')!;
    const page4 = fakePage();
    const cancel = vi.fn();
    page4.render.mockImplementationOnce(() => {
      let fail!: (err: unknown) => void;
      const promise = new Promise<void>((_, reject) => (fail = reject));
      cancel.mockImplementation(() => fail(Object.assign(new Error('cancelled'), { name: 'RenderingCancelledException' })));
      return { promise, cancel, onContinue: null };
    });
    // As pdf.js's stream does, a cancel reaches the worker only with an error for its reason.
    const text = { stream: true, cancel: vi.fn((reason?: unknown) => (reason instanceof Error ? Promise.resolve() : Promise.reject(new Error('no reason')))) };
    page4.streamTextContent = () => text;
    doc.pages.set(4, page4);
    viewer.scrollTop = 2000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    await waitFor(() => expect(page4.render).toHaveBeenCalledTimes(1));
    expect(cancel).not.toHaveBeenCalled();

    viewer.scrollTop = 7000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    expect(cancel).toHaveBeenCalled();
    // Its text content, asked for as the drawing began, is never read: the worker is told to stop.
    await waitFor(() => expect(text.cancel).toHaveBeenCalledWith(expect.any(Error)));
    await waitFor(() => expect(box(container, 8).dataset.renderedKey).toBe('1-0'));
    expect(box(container, 4).querySelector('canvas')).toBeNull();

    viewer.scrollTop = 3000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    await waitFor(() => expect(box(container, 4).dataset.renderedKey).toBe('1-0'));
    expect(page4.render).toHaveBeenCalledTimes(2);
  });
});

describe('text layers while the view moves', () => {
  useQuietClock();
  it('gives back the drawing of a page scrolled far off while its text layer waited for the view to rest', async () => {
    const doc = fakeDocument(20);
    const { container } = await showDocument(doc);
    await waitFor(() => expect(box(container, 2).dataset.renderedKey).toBe('1-0'));
    await quietTimeOver();
    const viewer = container.querySelector<HTMLElement>('.viewer')!;
    viewer.scrollTop = 5000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    await waitFor(() => expect(box(container, 6).querySelector('canvas')).not.toBeNull());
    expect(box(container, 6).dataset.renderedKey).toBeUndefined();
    // Still moving: page 6 ends up far above the view and goes back to its placeholder.
    viewer.scrollTop = 15000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    // Well before the view rests, which the fake clock brings only when told.
    await act(async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
    expect(box(container, 6).querySelector('canvas')).toBeNull();
    expect(box(container, 6).querySelector('.viewer-text-layer')).toBeNull();
    await act(async () => vi.advanceTimersByTime(SCROLL_REST_MS));
    await waitFor(() => expect(box(container, 16).dataset.renderedKey).toBe('1-0'));
    expect(box(container, 6).querySelector('canvas')).toBeNull();
  });
});

describe('keeping the view in place', () => {
  it('takes up the growth of pages drawn above the view in the scroll offset', async () => {
    // A column laid out from the boxes' own heights: 24 px padding and gaps, 400 px until drawn.
    vi.mocked(Element.prototype.getBoundingClientRect).mockImplementation(function (this: Element) {
      const viewer = this.closest('.viewer') as HTMLElement | null;
      const page = Number((this as HTMLElement).dataset?.pageNumber ?? 0);
      let top = 0;
      let height = 800;
      if (page) {
        const all = [...viewer!.querySelectorAll<HTMLElement>('.viewer-page')];
        const heightOf = (b: HTMLElement) => parseFloat(b.style.height) || 400;
        top = 24 + all.slice(0, page - 1).reduce((sum, b) => sum + heightOf(b) + 24, 0) - viewer!.scrollTop;
        height = heightOf(all[page - 1]);
      }
      return { top, bottom: top + height, left: 0, right: 600, width: 600, height, x: 0, y: top, toJSON() {} } as DOMRect;
    });
    scrollTo.mockImplementation(function (this: HTMLElement, options: { top: number }) {
      this.scrollTop = options.top;
    });

    const { container } = await showDocument(fakeDocument(6), { currentPage: 4 });
    const viewer = container.querySelector<HTMLElement>('.viewer')!;
    // The document comes in with the view at its current page.
    expect(viewer.scrollTop).toBeGreaterThanOrEqual(24 + 3 * 424);
    await waitFor(() => expect([3, 5].map((n) => box(container, n).dataset.renderedKey)).toEqual(['1-0', '1-0']));
    await new Promise((r) => setTimeout(r, 80));

    // Page 3 lay above the view and grew from 400 to 792 px, drawn after the pages in and below the view;
    // that moved page 2 out of the render window before its drawing began, and page 1 was too far.
    expect(box(container, 1).dataset.renderedKey).toBeUndefined();
    expect(box(container, 2).dataset.renderedKey).toBeUndefined();
    expect(viewer.scrollTop).toBe(24 + 3 * 424 + 392);
    expect(box(container, 4).getBoundingClientRect().top).toBe(0);
    // The glide that settles the page after the load heads for its new place.
    await waitFor(() => expect(scrollTo).toHaveBeenLastCalledWith({ top: 24 + 3 * 424 + 392, behavior: 'smooth' }));
  });
});

describe('zoom with Ctrl and the wheel', () => {
  const wheel = (el: Element, deltaY: number, ctrlKey: boolean) => {
    const event = new WheelEvent('wheel', { deltaY, ctrlKey, bubbles: true, cancelable: true });
    el.dispatchEvent(event);
    return event.defaultPrevented;
  };

  it('zooms by 0.1 within the limits and keeps the web view from zooming', async () => {
    const { container } = await showDocument(fakeDocument(1), { zoom: 0.3 });
    const viewer = container.querySelector('.viewer')!;

    expect(wheel(viewer, 100, true)).toBe(true);
    expect(app().getActiveTab()!.zoom).toBe(0.25);
    wheel(viewer, 100, true);
    expect(app().getActiveTab()!.zoom).toBe(0.25);

    act(() => app().setZoom(4.95));
    wheel(viewer, -100, true);
    expect(app().getActiveTab()!.zoom).toBe(5);

    expect(wheel(viewer, 100, false)).toBe(false);
    expect(app().getActiveTab()!.zoom).toBe(5);
  });

  it('works again on the new view after a reload', async () => {
    const { container } = await showDocument(fakeDocument(1));
    fake.getDocument.mockReturnValue({ promise: Promise.resolve(fakeDocument(2)), destroy: vi.fn(() => Promise.resolve()) });
    await act(async () => app().updateTabData(new Uint8Array([9]), 2));
    wheel(container.querySelector('.viewer')!, -1, true);
    expect(app().getActiveTab()!.zoom).toBeCloseTo(1.1, 12);
  });
});

describe('current page', () => {
  useQuietClock();

  it('tracks the page nearest the probe, then glides to it, ignoring scrolls meanwhile', async () => {
    const { container } = await showDocument(fakeDocument(6));
    // After the load the view glides to the tab's page, in view already: once it is drawn.
    await waitFor(() => expect(scrollTo).toHaveBeenCalledWith({ top: 0, behavior: 'smooth' }));
    await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));
    scrollTo.mockClear();

    const viewer = container.querySelector<HTMLElement>('.viewer')!;
    // The probe at 1400 + 100 lies halfway between the tops of pages 2 and 3.
    viewer.scrollTop = 1400;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    expect(app().getActiveTab()!.currentPage).toBe(2);
    expect(scrollTo).toHaveBeenCalledWith({ top: 1000, behavior: 'smooth' });

    viewer.scrollTop = 4000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    expect(app().getActiveTab()!.currentPage).toBe(2);
  });

  it('draws the pages a glide reached once the quiet time ends, without waiting for a scroll', async () => {
    const { container } = await showDocument(fakeDocument(8));
    await waitFor(() => expect(box(container, 1).dataset.renderedKey).toBe('1-0'));
    await quietTimeOver();

    act(() => app().setCurrentPage(6));
    // The glide lands on page 6 without a scroll event (the web view may send none for its last step).
    const viewer = container.querySelector<HTMLElement>('.viewer')!;
    viewer.scrollTop = 5000;
    await act(async () => vi.advanceTimersByTime(FOLLOW_QUIET_MS));
    await waitFor(() => expect(box(container, 6).dataset.renderedKey).toBe('1-0'));
    expect(app().getActiveTab()!.currentPage).toBe(6);
  });

  it('draws the pages a reader scrolls to while the view follows a change, tracking none of them, and their text layers once the view rests', async () => {
    const { container } = await showDocument(fakeDocument(8));
    await waitFor(() => expect(box(container, 1).dataset.renderedKey).toBe('1-0'));
    await quietTimeOver();
    const viewer = container.querySelector<HTMLElement>('.viewer')!;
    // Page 2 becomes current and the view follows it; the reader scrolls on meanwhile.
    viewer.scrollTop = 1000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    expect(app().getActiveTab()!.currentPage).toBe(2);
    viewer.scrollTop = 5000;
    act(() => viewer.dispatchEvent(new Event('scroll')));
    // Well within the quiet time, which the fake clock ends only when told, the page is drawn. Its text
    // layer waits for the view to rest: building one costs more than drawing the page.
    await act(async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
    expect(box(container, 6).querySelector('canvas')).not.toBeNull();
    expect(box(container, 6).querySelector('.viewer-text-layer')).toBeNull();
    expect(box(container, 6).dataset.renderedKey).toBeUndefined();
    await act(async () => vi.advanceTimersByTime(SCROLL_REST_MS));
    await waitFor(() => expect(box(container, 6).dataset.renderedKey).toBe('1-0'));
    expect(box(container, 6).querySelector('.viewer-text-layer')).not.toBeNull();
    expect(app().getActiveTab()!.currentPage).toBe(2);
  });

  it("glides to the other tab's page once its document shows, not over the last tab's boxes", async () => {
    const other = deferredTask();
    fake.getDocument.mockReturnValueOnce({ promise: Promise.resolve(fakeDocument(3)), destroy: vi.fn(() => Promise.resolve()) }).mockReturnValueOnce(other);
    open([tab('tab-1', { numPages: 3 }), tab('tab-2', { numPages: 8, currentPage: 5 })]);
    const { container } = render(<Viewer />);
    await act(async () => {});
    await quietTimeOver();
    scrollTo.mockClear();

    // The loading view comes with the render that brings the other tab on, without its boxes first.
    const added: Node[] = [];
    const watch = new MutationObserver((records) => records.forEach((r) => added.push(...r.addedNodes)));
    watch.observe(container, { subtree: true, childList: true });
    act(() => app().setActiveTab('tab-2'));
    await act(async () => {});
    watch.disconnect();
    expect(added.filter((n) => n instanceof HTMLElement && (n.matches('.viewer-page') || n.querySelector('.viewer-page')))).toEqual([]);
    expect(container.querySelector('.loading')).not.toBeNull();
    expect(scrollTo).not.toHaveBeenCalled();
    await act(async () => other.resolve(fakeDocument(8)));
    // The boxes come in with the view at the tab's page; the glide settles it once it is drawn.
    expect(container.querySelector<HTMLElement>('.viewer')!.scrollTop).toBe(4000);
    await waitFor(() => expect(scrollTo.mock.calls).toEqual([[{ top: 4000, behavior: 'smooth' }]]));
    expect(boxes(container)).toHaveLength(8);
  });

  it('follows the first of two quick changes only', async () => {
    await showDocument(fakeDocument(6));
    await quietTimeOver();
    scrollTo.mockClear();

    act(() => app().setCurrentPage(3));
    act(() => app().setCurrentPage(4));
    expect(scrollTo.mock.calls).toEqual([[{ top: 2000, behavior: 'smooth' }]]);
    expect(app().getActiveTab()!.currentPage).toBe(4);
  });
});
