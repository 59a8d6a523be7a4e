import { create } from 'zustand';
import i18n from '../i18n';

/** One open document. The store owns nothing but the record: `data` is the creator's array, never copied. */
export interface DocumentTab {
  id: string;
  name: string;
  path: string;
  data: Uint8Array;
  numPages: number;
  currentPage: number;
  zoom: number;
  rotation: number;
}

export type NewTab = Pick<DocumentTab, 'name' | 'path' | 'data' | 'numPages'>;

export type ToolId = 'merge' | 'split' | 'page-manager' | 'compress' | 'watermark' | 'export-images' | 'sign';

export type AnnotationType = 'highlight' | 'underline' | 'sticky-note' | 'freetext';

export type Theme = 'dark' | 'light';

export type Language = 'es' | 'en';

export interface AppState {
  tabs: DocumentTab[];
  activeTabId: string | null;
  sidebarOpen: boolean;
  theme: Theme;
  searchOpen: boolean;
  searchQuery: string;
  isDragging: boolean;
  toolsOpen: boolean;
  activeTool: ToolId | null;
  language: Language;
  annotationMode: AnnotationType | null;
  annotationColor: string;

  addTab: (tab: NewTab) => void;
  removeTab: (id: string) => void;
  setActiveTab: (id: string) => void;
  getActiveTab: () => DocumentTab | undefined;
  setCurrentPage: (page: number) => void;
  setNumPages: (numPages: number) => void;
  setZoom: (zoom: number) => void;
  zoomIn: () => void;
  zoomOut: () => void;
  resetZoom: () => void;
  rotate: () => void;
  updateTabData: (data: Uint8Array, numPages: number) => void;
  toggleSidebar: () => void;
  toggleTheme: () => void;
  setSearchOpen: (open: boolean) => void;
  setSearchQuery: (query: string) => void;
  setIsDragging: (dragging: boolean) => void;
  setToolsOpen: (open: boolean) => void;
  setActiveTool: (tool: ToolId | null) => void;
  setLanguage: (language: Language) => void;
  setAnnotationMode: (mode: AnnotationType | null) => void;
  setAnnotationColor: (color: string) => void;
}

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 5;
export const ZOOM_STEP = 0.15;

// Tab numbers only ever grow, so a closed tab's id is never handed out again while the page lives.
let tabCounter = 0;

const clampZoom = (zoom: number) => Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, zoom));

export const useAppStore = create<AppState>()((set, get) => {
  // Replaces the active tab with a new record built from it; the other records keep their identity so
  // subscribers of other tabs do not re-render. No active tab: no change at all.
  const updateActive = (change: (tab: DocumentTab) => Partial<DocumentTab>) =>
    set((state) => {
      const index = state.tabs.findIndex((t) => t.id === state.activeTabId);
      if (index < 0) return state;
      const tabs = state.tabs.slice();
      tabs[index] = { ...tabs[index], ...change(tabs[index]) };
      return { tabs };
    });

  return {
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

    addTab: (tab) => {
      tabCounter += 1;
      const record: DocumentTab = {
        ...tab,
        id: `tab-${tabCounter}`,
        currentPage: 1,
        zoom: 1,
        rotation: 0,
      };
      set((state) => ({ tabs: [...state.tabs, record], activeTabId: record.id }));
    },

    removeTab: (id) =>
      set((state) => {
        const index = state.tabs.findIndex((t) => t.id === id);
        if (index < 0) return state;
        const tabs = state.tabs.filter((t) => t.id !== id);
        if (state.activeTabId !== id) return { tabs };
        // The tab that followed the closed one, else the one before it, else none.
        const next = tabs[index] ?? tabs[tabs.length - 1];
        return { tabs, activeTabId: next ? next.id : null };
      }),

    setActiveTab: (id) => set({ activeTabId: id }),

    getActiveTab: () => {
      const { tabs, activeTabId } = get();
      return tabs.find((t) => t.id === activeTabId);
    },

    setCurrentPage: (page) =>
      updateActive((tab) => ({ currentPage: Math.max(1, Math.min(page, tab.numPages)) })),

    setNumPages: (numPages) => updateActive(() => ({ numPages })),

    setZoom: (zoom) => updateActive(() => ({ zoom: clampZoom(zoom) })),

    // Plain steps without rounding; only the tool bar's display rounds to whole percent.
    zoomIn: () => {
      const tab = get().getActiveTab();
      if (tab) get().setZoom(tab.zoom + ZOOM_STEP);
    },

    zoomOut: () => {
      const tab = get().getActiveTab();
      if (tab) get().setZoom(tab.zoom - ZOOM_STEP);
    },

    resetZoom: () => get().setZoom(1),

    rotate: () => updateActive((tab) => ({ rotation: (tab.rotation + 90) % 360 })),

    updateTabData: (data, numPages) =>
      updateActive((tab) => ({ data, numPages, currentPage: Math.min(tab.currentPage, numPages) })),

    toggleSidebar: () => set((state) => ({ sidebarOpen: !state.sidebarOpen })),

    toggleTheme: () => set((state) => ({ theme: state.theme === 'dark' ? 'light' : 'dark' })),

    setSearchOpen: (open) => set({ searchOpen: open, searchQuery: '' }),

    setSearchQuery: (query) => set({ searchQuery: query }),

    setIsDragging: (dragging) => set({ isDragging: dragging }),

    setToolsOpen: (open) => set({ toolsOpen: open, activeTool: null }),

    setActiveTool: (tool) => set({ activeTool: tool }),

    setLanguage: (language) => {
      // Not awaited: the tables are in memory, and components follow i18next's change event.
      void i18n.changeLanguage(language);
      set({ language });
    },

    setAnnotationMode: (mode) => set({ annotationMode: mode }),

    setAnnotationColor: (color) => set({ annotationColor: color }),
  };
});

/** The same store; outside components use `appStore.getState()`. */
export const appStore = useAppStore;
