import { beforeEach, describe, expect, it } from 'vitest';
import { useAnnotationStore, type NewAnnotation } from './annotationStore';

const store = () => useAnnotationStore.getState();

const note = (over: Partial<NewAnnotation> = {}): NewAnnotation => ({
  tabId: 'tab-1',
  pageNum: 1,
  type: 'highlight',
  rect: { x: 10, y: 20, width: 30, height: 4 },
  color: '#FFEB3B',
  text: '',
  ...over,
});

beforeEach(() => {
  useAnnotationStore.setState({ annotations: [], selectedAnnotationId: null, editingAnnotationId: null });
});

describe('annotationStore', () => {
  it('adds annotations with unique "ann-N-time" ids, a creation time and the given fields', () => {
    const before = Date.now();
    const a = store().addAnnotation(note());
    const b = store().addAnnotation(note({ type: 'sticky-note', rect: { x: 1, y: 2, width: 0, height: 0 } }));
    const after = Date.now();

    expect(a).toMatch(/^ann-\d+-\d+$/);
    expect(a).not.toBe(b);
    const [n1, t1] = a.split('-').slice(1).map(Number);
    const [n2] = b.split('-').slice(1).map(Number);
    expect(n2).toBe(n1 + 1);
    expect(t1).toBeGreaterThanOrEqual(before);
    expect(t1).toBeLessThanOrEqual(after);

    const [first, second] = store().annotations;
    expect(first).toMatchObject({ ...note(), id: a });
    expect(first.createdAt).toBeGreaterThanOrEqual(before);
    expect(first.createdAt).toBeLessThanOrEqual(after);
    expect(second).toMatchObject({ id: b, type: 'sticky-note', rect: { x: 1, y: 2, width: 0, height: 0 } });
  });

  it('updates by merging, keeps other records by identity, and ignores unknown ids', () => {
    const a = store().addAnnotation(note());
    store().addAnnotation(note({ pageNum: 2 }));
    const [, untouched] = store().annotations;
    const listBefore = store().annotations;

    store().updateAnnotation(a, { text: 'hello' });
    const [updated, other] = store().annotations;
    expect(updated).toMatchObject({ ...note(), id: a, text: 'hello' });
    expect(other).toBe(untouched);
    expect(store().annotations).not.toBe(listBefore);

    const listNow = store().annotations;
    store().updateAnnotation('ann-missing', { text: 'x' });
    expect(store().annotations).toBe(listNow);
  });

  it('never leaves selection or editing pointing at a removed annotation', () => {
    const a = store().addAnnotation(note());
    const b = store().addAnnotation(note({ tabId: 'tab-2' }));

    store().setSelectedAnnotation(a);
    store().setEditingAnnotation(a);
    store().removeAnnotation(a);
    expect(store()).toMatchObject({ selectedAnnotationId: null, editingAnnotationId: null });
    expect(store().annotations.map((x) => x.id)).toEqual([b]);

    // Removing another annotation leaves the selection alone.
    const c = store().addAnnotation(note());
    store().setSelectedAnnotation(c);
    store().setEditingAnnotation(b);
    store().removeAnnotation(b);
    expect(store()).toMatchObject({ selectedAnnotationId: c, editingAnnotationId: null });

    // Clearing a tab drops its annotations and any reference to them.
    const d = store().addAnnotation(note({ tabId: 'tab-3' }));
    store().setEditingAnnotation(d);
    store().clearAnnotationsForTab('tab-1');
    expect(store().annotations.map((x) => x.id)).toEqual([d]);
    expect(store()).toMatchObject({ selectedAnnotationId: null, editingAnnotationId: d });
  });

  it('answers the annotations of one tab and page in creation order', () => {
    const a = store().addAnnotation(note({ pageNum: 2 }));
    store().addAnnotation(note({ pageNum: 2, tabId: 'tab-2' }));
    store().addAnnotation(note({ pageNum: 3 }));
    const d = store().addAnnotation(note({ pageNum: 2, type: 'freetext' }));

    expect(store().getAnnotationsForPage('tab-1', 2).map((x) => x.id)).toEqual([a, d]);
    expect(store().getAnnotationsForPage('tab-9', 2)).toEqual([]);
  });
});
