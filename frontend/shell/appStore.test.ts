import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type * as StoreModule from './appStore';

// A fresh module per test: the store and its tab counter live as long as the module does.
let store: typeof StoreModule.appStore;
let i18n: typeof import('../i18n').default;

beforeEach(async () => {
  vi.resetModules();
  store = (await import('./appStore')).appStore;
  i18n = (await import('../i18n')).default;
});

afterEach(() => {
  vi.restoreAllMocks();
});

const bytes = (n = 4) => new Uint8Array(n);
const open = (name: string, numPages = 10) => store.getState().addTab({ name, path: `C:\\docs\\${name}`, data: bytes(), numPages });
const active = () => store.getState().getActiveTab()!;
const ids = () => store.getState().tabs.map((t) => t.id);

describe('initial state', () => {
  it('starts empty, dark, Spanish, with the thumbnail column shown', () => {
    const s = store.getState();
    expect({
      tabs: s.tabs,
      activeTabId: s.activeTabId,
      sidebarOpen: s.sidebarOpen,
      theme: s.theme,
      searchOpen: s.searchOpen,
      searchQuery: s.searchQuery,
      isDragging: s.isDragging,
      toolsOpen: s.toolsOpen,
      activeTool: s.activeTool,
      language: s.language,
      annotationMode: s.annotationMode,
      annotationColor: s.annotationColor,
    }).toEqual({
      tabs: [],
      activeTabId: null,
      sidebarOpen: true,
      theme: 'dark',
      searchOpen: false,
      searchQuery: '',
      isDragging: false,
      toolsOpen: false,
      activeTool: null,
      language: 'es',
      annotationMode: null,
      annotationColor: '#FFEB3B',
    });
    expect(s.getActiveTab()).toBeUndefined();
  });
});

describe('tabs', () => {
  it('adds a tab with page 1, zoom 1, rotation 0 and the caller\'s own byte array, and makes it active', () => {
    const data = bytes(8);
    // Store-owned fields override whatever the creator passes along.
    store.getState().addTab({ name: 'a.pdf', path: 'a.pdf', data, numPages: 3, currentPage: 9, id: 'x' } as never);
    const tab = active();
    expect(tab).toMatchObject({ id: 'tab-1', name: 'a.pdf', path: 'a.pdf', numPages: 3, currentPage: 1, zoom: 1, rotation: 0 });
    expect(tab.data).toBe(data);
    expect(store.getState().activeTabId).toBe('tab-1');
  });

  it.each([
    { closing: 'B', activeBefore: 'B', activeAfter: 'C' },
    { closing: 'C', activeBefore: 'C', activeAfter: 'B' },
    { closing: 'A', activeBefore: 'A', activeAfter: 'B' },
    { closing: 'A', activeBefore: 'C', activeAfter: 'C' },
    { closing: 'C', activeBefore: 'B', activeAfter: 'B' },
  ])('closing $closing with $activeBefore active leaves $activeAfter active', ({ closing, activeBefore, activeAfter }) => {
    open('A');
    open('B');
    open('C');
    const idOf = (n: string) => store.getState().tabs.find((t) => t.name === n)!.id;
    store.getState().setActiveTab(idOf(activeBefore));
    store.getState().removeTab(idOf(closing));
    expect(store.getState().tabs.map((t) => t.name)).toEqual(['A', 'B', 'C'].filter((n) => n !== closing));
    expect(active().name).toBe(activeAfter);
  });

  it('closing the only tab leaves no active tab', () => {
    open('A');
    store.getState().removeTab('tab-1');
    expect(store.getState().tabs).toEqual([]);
    expect(store.getState().activeTabId).toBeNull();
    expect(store.getState().getActiveTab()).toBeUndefined();
  });

  it('never hands out a closed tab\'s number again', () => {
    open('A');
    open('B');
    open('C');
    store.getState().removeTab('tab-3');
    open('D');
    expect(ids()).toEqual(['tab-1', 'tab-2', 'tab-4']);
    for (const id of ids()) store.getState().removeTab(id);
    open('E');
    expect(ids()).toEqual(['tab-5']);
  });

  it('closing a tab leaves tool, search and annotation state alone', () => {
    open('A');
    const s = store.getState();
    s.setToolsOpen(true);
    s.setActiveTool('compress');
    s.setSearchOpen(true);
    s.setAnnotationMode('highlight');
    s.removeTab('tab-1');
    expect(store.getState()).toMatchObject({ toolsOpen: true, activeTool: 'compress', searchOpen: true, annotationMode: 'highlight' });
  });
});

describe('page, zoom and rotation of the active tab', () => {
  it.each([
    { numPages: 10, page: 0, expected: 1 },
    { numPages: 10, page: -3, expected: 1 },
    { numPages: 10, page: 4, expected: 4 },
    { numPages: 10, page: 15, expected: 10 },
    { numPages: 0, page: 7, expected: 1 },
    { numPages: 0, page: 0, expected: 1 },
  ])('setCurrentPage($page) with $numPages pages stores $expected', ({ numPages, page, expected }) => {
    open('A', numPages);
    store.getState().setCurrentPage(page);
    expect(active().currentPage).toBe(expected);
  });

  it('setNumPages does not pull the current page back', () => {
    open('A', 10);
    store.getState().setCurrentPage(8);
    store.getState().setNumPages(3);
    expect(active()).toMatchObject({ numPages: 3, currentPage: 8 });
  });

  it.each([
    { zoom: 10, expected: 5 },
    { zoom: 0.1, expected: 0.25 },
    { zoom: 2.5, expected: 2.5 },
    { zoom: 0.25, expected: 0.25 },
    { zoom: 5, expected: 5 },
  ])('setZoom($zoom) stores $expected', ({ zoom, expected }) => {
    open('A');
    store.getState().setZoom(zoom);
    expect(active().zoom).toBe(expected);
  });

  it('zooms out from 100 % in 15 % steps down to 25 % and stays there', () => {
    open('A');
    const seen: number[] = [];
    for (let i = 0; i < 7; i++) {
      store.getState().zoomOut();
      seen.push(Math.round(active().zoom * 100));
    }
    expect(seen).toEqual([85, 70, 55, 40, 25, 25, 25]);
  });

  it('reaches 500 % with the twenty-seventh zoom in, clamped from 505 %', () => {
    open('A');
    for (let i = 0; i < 26; i++) store.getState().zoomIn();
    expect(Math.round(active().zoom * 100)).toBe(490);
    store.getState().zoomIn();
    expect(active().zoom).toBe(5);
    store.getState().zoomIn();
    expect(active().zoom).toBe(5);
  });

  it('does not snap the zoom factor to a grid', () => {
    open('A');
    const s = store.getState();
    s.zoomIn();
    s.zoomIn();
    s.zoomOut();
    // 1 + 0.15 + 0.15 - 0.15 carries the floating-point error of plain additions.
    expect(active().zoom).toBe(1 + 0.15 + 0.15 - 0.15);
    s.resetZoom();
    expect(active().zoom).toBe(1);
  });

  it('rotates in quarter turns back to 0 after four calls', () => {
    open('A');
    const seen: number[] = [];
    for (let i = 0; i < 4; i++) {
      store.getState().rotate();
      seen.push(active().rotation);
    }
    expect(seen).toEqual([90, 180, 270, 0]);
  });

  it('acts on the active tab only and changes nothing without one', () => {
    const before = store.getState();
    for (const act of [
      () => before.zoomIn(),
      () => before.zoomOut(),
      () => before.resetZoom(),
      () => before.setZoom(2),
      () => before.rotate(),
      () => before.setCurrentPage(3),
      () => before.setNumPages(3),
      () => before.updateTabData(bytes(), 3),
    ]) {
      act();
      expect(store.getState()).toBe(before);
    }
  });

  it('keeps the identity of the other tabs and of the bytes on every change', () => {
    open('A');
    open('B');
    const [a, b] = store.getState().tabs;
    store.getState().setZoom(2);
    const [a2, b2] = store.getState().tabs;
    expect(a2).toBe(a);
    expect(b2).not.toBe(b);
    expect(b2.data).toBe(b.data);
    // The old record is untouched: changes never happen in place.
    expect(b.zoom).toBe(1);
  });
});

describe('updateTabData', () => {
  it.each([
    { page: 7, count: 3, expected: 3 },
    { page: 2, count: 3, expected: 2 },
    { page: 3, count: 3, expected: 3 },
  ])('on page $page with a new count of $count shows page $expected', ({ page, count, expected }) => {
    open('A', 10);
    store.getState().setCurrentPage(page);
    const data = bytes(16);
    store.getState().updateTabData(data, count);
    expect(active()).toMatchObject({ numPages: count, currentPage: expected });
    expect(active().data).toBe(data);
  });

  it('replaces only the active tab', () => {
    open('A', 10);
    open('B', 10);
    const a = store.getState().tabs[0];
    store.getState().updateTabData(bytes(2), 1);
    expect(store.getState().tabs[0]).toBe(a);
    expect(store.getState().tabs[1].numPages).toBe(1);
  });
});

describe('flags', () => {
  it('clears the search text on opening and on closing the search bar', () => {
    const s = store.getState();
    s.setSearchQuery('hello');
    s.setSearchOpen(true);
    expect(store.getState()).toMatchObject({ searchOpen: true, searchQuery: '' });
    s.setSearchQuery('again');
    s.setSearchOpen(false);
    expect(store.getState()).toMatchObject({ searchOpen: false, searchQuery: '' });
  });

  it('clears the active tool whenever the tools panel is opened or closed', () => {
    const s = store.getState();
    for (const open of [true, false]) {
      s.setActiveTool('split');
      s.setToolsOpen(open);
      expect(store.getState()).toMatchObject({ toolsOpen: open, activeTool: null });
    }
  });

  it('leaves the tools panel as it was when a tool is chosen or closed', () => {
    const s = store.getState();
    s.setToolsOpen(true);
    s.setActiveTool('merge');
    expect(store.getState()).toMatchObject({ toolsOpen: true, activeTool: 'merge' });
    s.setActiveTool(null);
    expect(store.getState()).toMatchObject({ toolsOpen: true, activeTool: null });
  });

  it('toggles theme and sidebar and stores drag, annotation mode and colour', () => {
    const s = store.getState();
    s.toggleTheme();
    expect(store.getState().theme).toBe('light');
    s.toggleTheme();
    expect(store.getState().theme).toBe('dark');
    s.toggleSidebar();
    expect(store.getState().sidebarOpen).toBe(false);
    s.setIsDragging(true);
    s.setAnnotationMode('sticky-note');
    s.setAnnotationColor('#00ff00');
    expect(store.getState()).toMatchObject({ isDragging: true, annotationMode: 'sticky-note', annotationColor: '#00ff00' });
  });
});

describe('setLanguage', () => {
  it('switches i18next and then stores the code', () => {
    const change = vi.spyOn(i18n, 'changeLanguage');
    store.getState().setLanguage('en');
    expect(change).toHaveBeenCalledWith('en');
    expect(store.getState().language).toBe('en');
    expect(i18n.t('toolbar.print')).toBe('Print');
    store.getState().setLanguage('es');
    expect(i18n.t('toolbar.print')).toBe('Imprimir');
  });

  it('stores the code even before i18next has finished the change', () => {
    const spy = vi.spyOn(i18n, 'changeLanguage').mockReturnValue(new Promise(() => {}) as never);
    store.getState().setLanguage('en');
    expect(spy).toHaveBeenCalledOnce();
    expect(store.getState().language).toBe('en');
  });
});
