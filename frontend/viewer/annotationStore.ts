import { create } from 'zustand';
import type { AnnotationType } from '../shell/appStore';

export type { AnnotationType };

/** A box on a page in percent of the drawn page box, origin top left, unrounded. */
export interface PercentRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Annotation {
  id: string;
  tabId: string;
  pageNum: number;
  type: AnnotationType;
  rect: PercentRect;
  color: string;
  text: string;
  createdAt: number;
}

export type NewAnnotation = Omit<Annotation, 'id' | 'createdAt'>;

export interface AnnotationState {
  annotations: Annotation[];
  selectedAnnotationId: string | null;
  editingAnnotationId: string | null;
  addAnnotation: (fields: NewAnnotation) => string;
  updateAnnotation: (id: string, changes: Partial<Omit<Annotation, 'id'>>) => void;
  removeAnnotation: (id: string) => void;
  setSelectedAnnotation: (id: string | null) => void;
  setEditingAnnotation: (id: string | null) => void;
  getAnnotationsForPage: (tabId: string, pageNum: number) => Annotation[];
  clearAnnotationsForTab: (tabId: string) => void;
}

// Module-wide so ids stay unique for the life of the page, even across tabs.
let annotationCounter = 0;

export const useAnnotationStore = create<AnnotationState>()((set, get) => ({
  annotations: [],
  selectedAnnotationId: null,
  editingAnnotationId: null,

  addAnnotation: (fields) => {
    const id = `ann-${++annotationCounter}-${Date.now()}`;
    const annotation: Annotation = { ...fields, rect: { ...fields.rect }, id, createdAt: Date.now() };
    set((s) => ({ annotations: [...s.annotations, annotation] }));
    return id;
  },

  updateAnnotation: (id, changes) => {
    set((s) => {
      const index = s.annotations.findIndex((a) => a.id === id);
      if (index < 0) return s;
      const annotations = s.annotations.slice();
      annotations[index] = { ...annotations[index], ...changes, id };
      return { annotations };
    });
  },

  removeAnnotation: (id) => {
    set((s) => ({
      annotations: s.annotations.filter((a) => a.id !== id),
      selectedAnnotationId: s.selectedAnnotationId === id ? null : s.selectedAnnotationId,
      editingAnnotationId: s.editingAnnotationId === id ? null : s.editingAnnotationId,
    }));
  },

  setSelectedAnnotation: (id) => set({ selectedAnnotationId: id }),
  setEditingAnnotation: (id) => set({ editingAnnotationId: id }),

  getAnnotationsForPage: (tabId, pageNum) =>
    get().annotations.filter((a) => a.tabId === tabId && a.pageNum === pageNum),

  clearAnnotationsForTab: (tabId) => {
    set((s) => {
      const annotations = s.annotations.filter((a) => a.tabId !== tabId);
      // Selection and editing must never point at an annotation that is gone.
      const kept = (id: string | null) => (id !== null && annotations.some((a) => a.id === id) ? id : null);
      return {
        annotations,
        selectedAnnotationId: kept(s.selectedAnnotationId),
        editingAnnotationId: kept(s.editingAnnotationId),
      };
    });
  },
}));
