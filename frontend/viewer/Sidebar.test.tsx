// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import i18n from '../i18n';
import { useAppStore, type DocumentTab } from '../shell/appStore';

const fake = vi.hoisted(() => ({ getDocument: vi.fn() }));
vi.mock('pdfjs-dist', () => ({ GlobalWorkerOptions: { workerSrc: '' },
  getDocument: fake.getDocument,
  // The viewer's documents run on workers of its own, which outlive them.
  PDFWorker: class {
    destroyed = false;
    destroy() {
      this.destroyed = true;
    }
  },
}));

const { Sidebar } = await import('./Sidebar');
const { holdUntilDrawn } = await import('./firstDrawing');

function fakeDocument(label: string) {
  const viewports: unknown[] = [];
  const cleanedUp: number[] = [];
  return {
    viewports,
    cleanedUp,
    cleanup: vi.fn(() => Promise.resolve()),
    getPage: vi.fn((n: number) =>
      Promise.resolve({
        getViewport: (options: { scale: number; rotation?: number }) => {
          viewports.push(options);
          return { width: 612 * options.scale, height: 792 * options.scale, label: `${label}-${n}` };
        },
        render: ({ canvas, viewport }: { canvas: HTMLCanvasElement; viewport: { label: string } }) => {
          canvas.dataset.label = viewport.label;
          return { promise: Promise.resolve() };
        },
        cleanup: () => cleanedUp.push(n),
      }),
    ),
  };
}

function task(doc: ReturnType<typeof fakeDocument> | Promise<never>) {
  return { promise: doc instanceof Promise ? doc : Promise.resolve(doc), destroy: vi.fn(() => Promise.resolve()) };
}

function tab(id: string, numPages: number, over: Partial<DocumentTab> = {}): DocumentTab {
  return { id, name: `${id}.pdf`, path: id, data: new Uint8Array([7]), numPages, currentPage: 1, zoom: 1, rotation: 0, ...over };
}

const app = () => useAppStore.getState();
const entries = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>('.sidebar-page')];
const groups = (c: HTMLElement) =>
  [...c.querySelectorAll<HTMLElement>('.sidebar-pages > .sidebar-group')].map((g) => [
    g.style.getPropertyValue('--sidebar-group-entries'),
    g.querySelectorAll('.sidebar-page').length,
  ]);

let encoded: Array<[string | undefined, string, number]>;

beforeEach(async () => {
  await i18n.changeLanguage('en');
  fake.getDocument.mockReset();
  encoded = [];
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => ({}) as CanvasRenderingContext2D);
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation(function (
    this: HTMLCanvasElement,
    type?: string,
    quality?: unknown,
  ) {
    encoded.push([this.dataset.label, String(type), Number(quality)]);
    return `data:image/jpeg;base64,${this.dataset.label}`;
  });
  Element.prototype.scrollTo = vi.fn() as unknown as typeof Element.prototype.scrollTo;
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('Sidebar', () => {
  it('shows every page, with thumbnails for the first 200 only', async () => {
    const doc = fakeDocument('a');
    const t = task(doc);
    fake.getDocument.mockReturnValue(t);
    const t1 = tab('tab-1', 250);
    useAppStore.setState({ tabs: [t1], activeTabId: 'tab-1', sidebarOpen: true });
    const { container } = render(<Sidebar />);

    expect(container.querySelector('.sidebar-header')!.textContent).toBe('Thumbnails250');
    expect(entries(container)).toHaveLength(250);
    await waitFor(() => expect(container.querySelectorAll('img')).toHaveLength(200));

    const [data] = fake.getDocument.mock.calls[0].map((o) => (o as { data: Uint8Array }).data);
    expect(data).not.toBe(t1.data);
    expect(doc.getPage).toHaveBeenCalledTimes(200);
    // Each page hands back what its drawing decoded once its image is taken.
    expect(doc.cleanedUp).toEqual(Array.from({ length: 200 }, (_, i) => i + 1));
    // And the worker lets go of what it kept for them every 30 pages and at the end of the run.
    await waitFor(() => expect(doc.cleanup).toHaveBeenCalledTimes(7));
    expect(doc.viewports).toContainEqual({ scale: 0.3 });
    expect(doc.viewports.every((v) => (v as { rotation?: number }).rotation === undefined)).toBe(true);
    expect(encoded[0]).toEqual(['a-1', 'image/jpeg', 0.6]);
    expect(t.destroy).toHaveBeenCalled();

    const img = entries(container)[199].querySelector('img')!;
    expect([img.alt, img.getAttribute('src')]).toEqual(['Page 200', 'data:image/jpeg;base64,a-200']);
    const later = entries(container)[200];
    expect(later.querySelector('img')).toBeNull();
    expect(later.querySelector('.sidebar-page-placeholder')!.textContent).toBe('201');
    expect(later.querySelector('.sidebar-page-num')!.textContent).toBe('201');
  });

  it("lists the first entries at once and the others, and the thumbnails, after the viewer's first drawing", async () => {
    fake.getDocument.mockReturnValue(task(fakeDocument('a')));
    const release = holdUntilDrawn();
    useAppStore.setState({ tabs: [tab('tab-1', 250)], activeTabId: 'tab-1', sidebarOpen: true });
    const { container } = render(<Sidebar />);
    expect(container.querySelector('.sidebar-count')!.textContent).toBe('250');
    expect(entries(container).map((e) => e.dataset.pageNumber)).toEqual(Array.from({ length: 24 }, (_, i) => String(i + 1)));
    expect(fake.getDocument).not.toHaveBeenCalled();

    expect(groups(container)).toEqual([['24', 24]]);

    act(() => release());
    expect(entries(container)).toHaveLength(250);
    // The web view skips a group far from sight as one box; its height comes from its count until laid out.
    expect(groups(container)).toEqual([['50', 50], ['50', 50], ['50', 50], ['50', 50], ['50', 50]]);
    expect(entries(container).map((e) => e.dataset.pageNumber)).toEqual(Array.from({ length: 250 }, (_, i) => String(i + 1)));
    expect(fake.getDocument).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(container.querySelectorAll('img')).toHaveLength(200));
  });

  it('lists only the first entries again after a switch back to a long tab, until the first drawing', async () => {
    fake.getDocument.mockImplementation(() => task(fakeDocument('a')));
    const long = tab('tab-1', 250, { data: new Uint8Array([1]) });
    useAppStore.setState({ tabs: [long, tab('tab-2', 2, { data: new Uint8Array([2]) })], activeTabId: 'tab-1', sidebarOpen: true });
    const { container } = render(<Sidebar />);
    await waitFor(() => expect(entries(container)).toHaveLength(250));
    act(() => app().setActiveTab('tab-2'));
    expect(entries(container)).toHaveLength(2);

    // The viewer holds back what can wait from the switch on, as it does for a first opening.
    const release = holdUntilDrawn();
    act(() => app().setActiveTab('tab-1'));
    expect(entries(container)).toHaveLength(24);
    act(() => release());
    expect(entries(container)).toHaveLength(250);
  });

  it('shows a group of entries once the list comes within a list height of it, and the current page\'s group', async () => {
    fake.getDocument.mockReturnValue(task(fakeDocument('a')));
    // Laid out as in the window: the list 510 px high, each group of 50 entries 1,000 px below the last.
    let scrollTop = 0;
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const el = this as HTMLElement;
      if (el.classList.contains('sidebar-pages')) return DOMRect.fromRect({ x: 0, y: 0, width: 200, height: 510 });
      const group = el.closest<HTMLElement>('.sidebar-group');
      const index = group ? [...group.parentElement!.children].indexOf(group) : 0;
      return DOMRect.fromRect({ x: 0, y: index * 1000 - scrollTop, width: 200, height: 990 });
    });
    useAppStore.setState({ tabs: [tab('tab-1', 250)], activeTabId: 'tab-1', sidebarOpen: true });
    const { container } = render(<Sidebar />);
    const shown = () =>
      [...container.querySelectorAll<HTMLElement>('.sidebar-group')].map((g) => ('shown' in g.dataset ? 1 : 0));
    expect(shown()).toEqual([1, 1, 0, 0, 0]);

    scrollTop = 2000;
    fireEvent.scroll(container.querySelector('.sidebar-pages')!);
    expect(shown()).toEqual([1, 1, 1, 1, 0]);
    act(() => app().setCurrentPage(240));
    expect(shown()).toEqual([1, 1, 1, 1, 1]);
    // Every entry is there all along; only the styling of the unshown ones waits.
    expect(entries(container)).toHaveLength(250);
  });

  it('makes nothing for a count of 0 and lets only the newest run fill the list', async () => {
    let releaseFirst!: (d: ReturnType<typeof fakeDocument>) => void;
    const first = { promise: new Promise<ReturnType<typeof fakeDocument>>((r) => (releaseFirst = r)), destroy: vi.fn(() => Promise.resolve()) };
    fake.getDocument.mockReturnValueOnce(first).mockReturnValueOnce(task(fakeDocument('new')));
    useAppStore.setState({ tabs: [tab('tab-1', 0)], activeTabId: 'tab-1', sidebarOpen: true });
    const { container } = render(<Sidebar />);
    expect(fake.getDocument).not.toHaveBeenCalled();

    act(() => app().setNumPages(2));
    expect(fake.getDocument).toHaveBeenCalledTimes(1);
    await act(async () => app().updateTabData(new Uint8Array([8]), 3));
    await waitFor(() => expect(container.querySelectorAll('img')).toHaveLength(3));

    await act(async () => releaseFirst(fakeDocument('old')));
    await new Promise((r) => setTimeout(r, 20));
    expect([...container.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual([
      'data:image/jpeg;base64,new-1',
      'data:image/jpeg;base64,new-2',
      'data:image/jpeg;base64,new-3',
    ]);
    expect(first.destroy).toHaveBeenCalled();
  });

  it('logs a failed run and keeps the placeholders', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('broken');
    fake.getDocument.mockReturnValue(task(Promise.reject(failure)));
    useAppStore.setState({ tabs: [tab('tab-1', 2)], activeTabId: 'tab-1', sidebarOpen: true });
    const { container } = render(<Sidebar />);
    await waitFor(() => expect(error).toHaveBeenCalledWith('Thumbnail generation failed:', failure));
    expect(container.querySelectorAll('.sidebar-page-placeholder')).toHaveLength(2);
  });

  it('marks and moves to the current page, and only narrows while hidden', async () => {
    fake.getDocument.mockReturnValue(task(fakeDocument('a')));
    useAppStore.setState({ tabs: [tab('tab-1', 3)], activeTabId: 'tab-1', sidebarOpen: true });
    const { container } = render(<Sidebar />);
    await waitFor(() => expect(container.querySelectorAll('img')).toHaveLength(3));

    fireEvent.click(entries(container)[2]);
    expect(app().getActiveTab()!.currentPage).toBe(3);
    expect(entries(container).map((e) => e.className)).toEqual(['sidebar-page', 'sidebar-page', 'sidebar-page active']);

    act(() => app().toggleSidebar());
    expect(container.querySelector('aside')!.className).toBe('sidebar collapsed');
    expect(container.querySelectorAll('img')).toHaveLength(3);
  });

  it('shows nothing without an active tab', () => {
    useAppStore.setState({ tabs: [], activeTabId: null });
    const { container } = render(<Sidebar />);
    expect(container.innerHTML).toBe('');
  });
});
