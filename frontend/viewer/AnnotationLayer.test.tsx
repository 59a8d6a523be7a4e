// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useAppStore } from '../shell/appStore';
import type { AnnotationType } from '../shell/appStore';
import AnnotationLayer from './AnnotationLayer';
import { useAnnotationStore } from './annotationStore';

const anns = () => useAnnotationStore.getState();

function renderLayer(mode: AnnotationType | null, over: { tabId?: string; pageNum?: number } = {}) {
  const props = { pageNum: over.pageNum ?? 1, tabId: over.tabId ?? 'tab-1', width: 600, height: 800, annotationMode: mode };
  const view = render(<AnnotationLayer {...props} />);
  const layer = () => view.container.querySelector('.annotation-layer') as HTMLElement;
  return { ...view, layer, setMode: (m: AnnotationType | null) => view.rerender(<AnnotationLayer {...props} annotationMode={m} />) };
}

/** jsdom lays nothing out, so the layer's corner is at 0, 0 and client positions are local ones. */
function drag(layer: HTMLElement, from: [number, number], moves: Array<[number, number]>, release: [number, number]) {
  fireEvent.mouseDown(layer, { clientX: from[0], clientY: from[1] });
  for (const [x, y] of moves) fireEvent.mouseMove(layer, { clientX: x, clientY: y });
  fireEvent.mouseUp(layer, { clientX: release[0], clientY: release[1] });
}

beforeEach(() => {
  useAnnotationStore.setState({ annotations: [], selectedAnnotationId: null, editingAnnotationId: null });
  useAppStore.setState({ annotationColor: '#FFEB3B', annotationMode: null });
});
afterEach(cleanup);

describe('placing', () => {
  it('puts a sticky note at the press point and opens its note with a focused, empty text area', () => {
    const { layer, container } = renderLayer('sticky-note');
    fireEvent.mouseDown(layer(), { clientX: 150, clientY: 200 });

    const [note] = anns().annotations;
    expect(note).toMatchObject({ type: 'sticky-note', tabId: 'tab-1', pageNum: 1, color: '#FFEB3B', text: '' });
    expect(note.rect).toEqual({ x: 25, y: 25, width: 0, height: 0 });
    expect(anns().editingAnnotationId).toBe(note.id);

    const popup = container.querySelector('.annotation-sticky-popup')!;
    expect(popup.querySelector('.annotation-sticky-label')!.textContent).toBe('Note');
    const textarea = popup.querySelector('textarea.annotation-sticky-textarea') as HTMLTextAreaElement;
    expect(textarea.value).toBe('');
    expect(textarea.placeholder).toBe('Write a note...');
    expect(document.activeElement).toBe(textarea);

    fireEvent.change(textarea, { target: { value: 'first line\nsecond' } });
    expect(anns().annotations[0].text).toBe('first line\nsecond');
  });

  it.each([
    { at: 'at the left', clientX: 60, left: '10%' },
    { at: 'where it just reaches the right edge', clientX: 380, left: `${(380 / 600) * 100}%` },
    { at: 'near the right edge, opening inwards', clientX: 570, left: 'calc(95% - 200px)' },
  ])('opens the note $at of a 600 px page with its buttons on the page', ({ clientX, left }) => {
    // jsdom lays nothing out: the layer reports the page's width itself.
    const spy = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('annotation-layer') ? 600 : 0;
    });
    const { layer, container } = renderLayer('sticky-note');
    fireEvent.mouseDown(layer(), { clientX, clientY: 200 });
    expect(container.querySelector<HTMLElement>('.annotation-sticky-popup')!.style.left).toBe(left);
    spy.mockRestore();
  });

  it('puts a 30 % × 4 % free-text box at the press point, in editing', () => {
    const { layer, container } = renderLayer('freetext');
    fireEvent.mouseDown(layer(), { clientX: 150, clientY: 200 });

    const [box] = anns().annotations;
    expect(box.rect).toEqual({ x: 25, y: 25, width: 30, height: 4 });
    const input = container.querySelector('textarea.annotation-freetext-input') as HTMLTextAreaElement;
    expect(input.placeholder).toBe('Type text...');
    expect(document.activeElement).toBe(input);

    fireEvent.blur(input);
    expect(anns().editingAnnotationId).toBeNull();
    expect(container.querySelector('.annotation-freetext-display')!.textContent).toBe('Double-click to edit');
    fireEvent.doubleClick(container.querySelector('.annotation-freetext-display')!);
    expect(anns().editingAnnotationId).toBe(box.id);
  });

  it('adds a highlight or underline only for drags over 5 px, ending at the last movement', () => {
    const { layer, setMode } = renderLayer('highlight');

    drag(layer(), [100, 100], [[140, 102], [200, 103]], [200, 103]); // 100 × 3
    drag(layer(), [300, 300], [[304, 304]], [304, 304]); // 4 × 4
    drag(layer(), [50, 50], [], [50, 50]); // a click
    expect(anns().annotations).toHaveLength(1);
    const [hl] = anns().annotations;
    expect(hl.type).toBe('highlight');
    expect(hl.rect.x).toBeCloseTo(100 / 6, 10);
    expect(hl.rect.y).toBe(12.5);
    expect(hl.rect.width).toBeCloseTo(100 / 6, 10);
    expect(hl.rect.height).toBeCloseTo(0.375, 10);

    // Dragged up and left, released elsewhere: the box spans start and last move.
    setMode('underline');
    fireEvent.mouseDown(layer(), { clientX: 400, clientY: 600 });
    fireEvent.mouseMove(layer(), { clientX: 300, clientY: 400 });
    fireEvent.mouseUp(layer(), { clientX: 0, clientY: 0 });
    expect(anns().annotations[1]).toMatchObject({ type: 'underline', rect: { x: 50, y: 50 } });
    expect(anns().annotations[1].rect.width).toBeCloseTo(100 / 6, 10);
    expect(anns().annotations[1].rect.height).toBe(25);
  });

  it('ends a drag that leaves the page where the pointer last moved inside it', () => {
    const { layer, container } = renderLayer('highlight');
    fireEvent.mouseDown(layer(), { clientX: 60, clientY: 80 });
    fireEvent.mouseMove(layer(), { clientX: 120, clientY: 160 });

    const preview = container.querySelector('.annotation-drag-preview') as HTMLElement;
    expect(preview.style.left).toBe('60px');
    expect(preview.style.width).toBe('60px');
    expect(preview.style.border).toContain('dashed');

    fireEvent.mouseLeave(layer(), { clientX: 900, clientY: 900 });
    expect(container.querySelector('.annotation-drag-preview')).toBeNull();
    expect(anns().annotations[0].rect).toEqual({ x: 10, y: 10, width: 10, height: 10 });

    // The drag is over: moving back in and releasing adds nothing.
    fireEvent.mouseMove(layer(), { clientX: 300, clientY: 300 });
    fireEvent.mouseUp(layer(), { clientX: 300, clientY: 300 });
    expect(anns().annotations).toHaveLength(1);
  });

  it('places nothing without a mode, and uses the colour current at placing', () => {
    const { layer, setMode } = renderLayer(null);
    expect(layer().className).toBe('annotation-layer');
    fireEvent.mouseDown(layer(), { clientX: 150, clientY: 200 });
    expect(anns().annotations).toHaveLength(0);

    setMode('sticky-note');
    expect(layer().className).toBe('annotation-layer cursor-sticky');
    fireEvent.mouseDown(layer(), { clientX: 10, clientY: 10 });
    act(() => useAppStore.getState().setAnnotationColor('#2196F3'));
    fireEvent.mouseDown(layer(), { clientX: 20, clientY: 20 });
    expect(anns().annotations.map((a) => a.color)).toEqual(['#FFEB3B', '#2196F3']);
  });
});

describe('selecting and removing', () => {
  const add = (type: AnnotationType, over: { tabId?: string; pageNum?: number } = {}) =>
    anns().addAnnotation({
      tabId: over.tabId ?? 'tab-1',
      pageNum: over.pageNum ?? 1,
      type,
      rect: { x: 10, y: 10, width: type === 'sticky-note' ? 0 : 20, height: type === 'sticky-note' ? 0 : 5 },
      color: '#4CAF50',
      text: '',
    });

  it('toggles a highlight, keeps a sticky note selected, and deletes with the button', () => {
    const hl = add('highlight');
    const st = add('sticky-note');
    const { container } = renderLayer(null);
    const highlight = () => container.querySelector('.annotation-highlight') as HTMLElement;

    fireEvent.click(highlight());
    expect(anns().selectedAnnotationId).toBe(hl);
    expect(highlight().className).toBe('annotation-highlight selected');
    fireEvent.click(highlight());
    expect(anns().selectedAnnotationId).toBeNull();
    expect(highlight().querySelector('.annotation-delete-btn')).toBeNull();

    const sticky = container.querySelector('.annotation-sticky') as HTMLElement;
    fireEvent.click(sticky);
    fireEvent.click(sticky);
    expect(anns().selectedAnnotationId).toBe(st);
    expect(container.querySelector('.annotation-sticky-text')!.textContent).toBe('Click ✎ to edit');

    fireEvent.click(highlight());
    fireEvent.click(highlight().querySelector('.annotation-delete-btn')!);
    expect(anns().annotations.map((a) => a.id)).toEqual([st]);
    expect(anns().selectedAnnotationId).toBeNull();
  });

  it('removes a note that is selected and edited, clearing both', () => {
    const st = add('sticky-note');
    const { container } = renderLayer(null);
    fireEvent.click(container.querySelector('.annotation-sticky')!);
    const [editSwitch, close] = container.querySelectorAll('.annotation-sticky-actions button');
    expect(editSwitch.textContent).toBe('✎');
    fireEvent.click(editSwitch);
    expect(anns().editingAnnotationId).toBe(st);
    expect(editSwitch.textContent).toBe('✓');

    fireEvent.click(close);
    expect(anns()).toMatchObject({ annotations: [], selectedAnnotationId: null, editingAnnotationId: null });
    expect(container.querySelector('.annotation-sticky-popup')).toBeNull();
  });

  it('shows only the annotations of its own tab and page', () => {
    add('highlight', { tabId: 'tab-1', pageNum: 2 });
    add('underline', { tabId: 'tab-2', pageNum: 2 });
    add('freetext', { tabId: 'tab-1', pageNum: 3 });
    const { container } = renderLayer(null, { tabId: 'tab-2', pageNum: 2 });
    expect(container.querySelectorAll('.annotation-layer > *')).toHaveLength(1);
    expect(container.querySelector('.annotation-underline')).not.toBeNull();
  });

  it('counts a press on an annotation as placing while a mode is set', () => {
    add('highlight');
    const { container } = renderLayer('freetext');
    fireEvent.mouseDown(container.querySelector('.annotation-highlight')!, { clientX: 90, clientY: 120 });
    expect(anns().annotations).toHaveLength(2);
    expect(anns().annotations[1]).toMatchObject({ type: 'freetext', rect: { x: 15, y: 15 } });
  });
});
