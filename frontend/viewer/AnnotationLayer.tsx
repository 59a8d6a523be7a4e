import { memo, useMemo, useRef, useState, type CSSProperties, type MouseEvent } from 'react';
import type { AnnotationType } from '../shell/appStore';
import { useAppStore } from '../shell/appStore';
import { useAnnotationStore } from './annotationStore';
import AnnotationItem from './AnnotationItem';
import {
  FREETEXT_HEIGHT_PERCENT,
  FREETEXT_WIDTH_PERCENT,
  boxToPercentRect,
  exceedsDragThreshold,
  localPoint,
  pointRect,
  spanBox,
  type Point,
} from './placement';
import './annotation.css';

export interface AnnotationLayerProps {
  pageNum: number;
  tabId: string;
  /** The page box's drawn size in CSS px. */
  width: number;
  height: number;
  annotationMode: AnnotationType | null;
}

interface Drag {
  start: Point;
  end: Point;
}

const CURSOR_CLASS: Record<AnnotationType, string> = {
  highlight: 'cursor-crosshair',
  underline: 'cursor-crosshair',
  'sticky-note': 'cursor-sticky',
  freetext: 'cursor-text',
};

function previewStyle(drag: Drag, mode: AnnotationType, color: string): CSSProperties {
  const box = { left: Math.min(drag.start.x, drag.end.x), top: Math.min(drag.start.y, drag.end.y) };
  const style: CSSProperties = {
    left: `${box.left}px`,
    top: `${box.top}px`,
    width: `${Math.abs(drag.end.x - drag.start.x)}px`,
    height: `${Math.abs(drag.end.y - drag.start.y)}px`,
  };
  if (mode === 'underline') {
    style.borderBottom = `2px solid ${color}`;
  } else {
    style.backgroundColor = `${color}40`;
    style.border = `1px dashed ${color}`;
  }
  return style;
}

function AnnotationLayer({ pageNum, tabId, width, height, annotationMode }: AnnotationLayerProps) {
  const all = useAnnotationStore((s) => s.annotations);
  const selectedId = useAnnotationStore((s) => s.selectedAnnotationId);
  const editingId = useAnnotationStore((s) => s.editingAnnotationId);
  const annotationColor = useAppStore((s) => s.annotationColor);
  const annotations = useMemo(
    () => all.filter((a) => a.tabId === tabId && a.pageNum === pageNum),
    [all, tabId, pageNum],
  );

  const layerRef = useRef<HTMLDivElement>(null);
  // The ref holds the live drag for the handlers; the state only feeds the preview.
  const dragRef = useRef<Drag | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);

  const pointOf = (event: MouseEvent): Point =>
    localPoint(event.clientX, event.clientY, layerRef.current?.getBoundingClientRect() ?? { left: 0, top: 0 });

  const updateDrag = (next: Drag | null) => {
    dragRef.current = next;
    setDrag(next);
  };

  const startPlacement = (event: MouseEvent) => {
    if (!annotationMode) return;
    // Keeps the focus where placing puts it (a new note's text area) and stops text selection.
    event.preventDefault();
    const point = pointOf(event);
    const store = useAnnotationStore.getState();
    if (annotationMode === 'sticky-note' || annotationMode === 'freetext') {
      const extent =
        annotationMode === 'freetext'
          ? { width: FREETEXT_WIDTH_PERCENT, height: FREETEXT_HEIGHT_PERCENT }
          : { width: 0, height: 0 };
      const id = store.addAnnotation({
        tabId,
        pageNum,
        type: annotationMode,
        rect: pointRect(point, width, height, extent),
        color: annotationColor,
        text: '',
      });
      store.setEditingAnnotation(id);
      return;
    }
    updateDrag({ start: point, end: point });
  };

  const moveDrag = (event: MouseEvent) => {
    const current = dragRef.current;
    if (current) updateDrag({ start: current.start, end: pointOf(event) });
  };

  const finishPlacement = () => {
    const current = dragRef.current;
    updateDrag(null);
    if (!current || !annotationMode) return;
    // The end point is the last movement's, not the release's.
    const box = spanBox(current.start, current.end);
    if (!exceedsDragThreshold(box)) return;
    useAnnotationStore.getState().addAnnotation({
      tabId,
      pageNum,
      type: annotationMode,
      rect: boxToPercentRect(box, width, height),
      color: annotationColor,
      text: '',
    });
  };

  const layerClass = annotationMode ? `annotation-layer ${CURSOR_CLASS[annotationMode]}` : 'annotation-layer';

  return (
    <div
      ref={layerRef}
      className={layerClass}
      style={{ width: `${width}px`, height: `${height}px` }}
      onMouseDown={startPlacement}
      onMouseMove={moveDrag}
      onMouseUp={finishPlacement}
      onMouseLeave={() => {
        if (dragRef.current) finishPlacement();
      }}
    >
      {annotations.map((a) => (
        <AnnotationItem key={a.id} annotation={a} selected={a.id === selectedId} editing={a.id === editingId} />
      ))}
      {drag && annotationMode && (
        <div className="annotation-drag-preview" style={previewStyle(drag, annotationMode, annotationColor)} />
      )}
    </div>
  );
}

export default memo(AnnotationLayer);
