import type { CSSProperties } from 'react';
import { MessageSquare } from 'lucide-react';
import { useAnnotationStore, type Annotation } from './annotationStore';
import AnnotationDeleteButton from './AnnotationDeleteButton';
import StickyPopup from './StickyPopup';

function placeStyle(a: Annotation): CSSProperties {
  const style: CSSProperties = { left: `${a.rect.x}%`, top: `${a.rect.y}%` };
  if (a.rect.width !== 0) style.width = `${a.rect.width}%`;
  if (a.rect.height !== 0) style.height = `${a.rect.height}%`;
  return style;
}

export default function AnnotationItem({ annotation: a, selected, editing }: { annotation: Annotation; selected: boolean; editing: boolean }) {
  const store = useAnnotationStore.getState();
  const cls = (base: string) => (selected ? `${base} selected` : base);

  switch (a.type) {
    case 'highlight':
    case 'underline':
      return (
        <div
          className={cls(a.type === 'highlight' ? 'annotation-highlight' : 'annotation-underline')}
          style={
            a.type === 'highlight'
              ? { ...placeStyle(a), backgroundColor: a.color }
              : { ...placeStyle(a), borderBottomColor: a.color }
          }
          onClick={(event) => {
            event.stopPropagation();
            store.setSelectedAnnotation(selected ? null : a.id);
          }}
        >
          {selected && <AnnotationDeleteButton id={a.id} />}
        </div>
      );

    case 'sticky-note':
      return (
        <>
          <div
            className={cls('annotation-sticky')}
            style={placeStyle(a)}
            onClick={(event) => {
              event.stopPropagation();
              store.setSelectedAnnotation(a.id);
            }}
          >
            <MessageSquare className="annotation-sticky-icon" size={20} color={a.color} fill={a.color} />
          </div>
          {(selected || editing) && <StickyPopup annotation={a} editing={editing} />}
        </>
      );

    case 'freetext':
      return (
        <div
          className={cls('annotation-freetext')}
          style={placeStyle(a)}
          onClick={(event) => {
            event.stopPropagation();
            store.setSelectedAnnotation(a.id);
          }}
        >
          {editing ? (
            <textarea
              className="annotation-freetext-input"
              style={{ color: a.color }}
              value={a.text}
              placeholder="Type text..."
              autoFocus
              onChange={(event) => store.updateAnnotation(a.id, { text: event.target.value })}
              onBlur={() => {
                // Another annotation may have taken over editing meanwhile; leave that one be.
                if (useAnnotationStore.getState().editingAnnotationId === a.id) store.setEditingAnnotation(null);
              }}
            />
          ) : (
            <div
              className="annotation-freetext-display"
              style={{ color: a.color }}
              onDoubleClick={() => store.setEditingAnnotation(a.id)}
            >
              {a.text || 'Double-click to edit'}
            </div>
          )}
          {selected && <AnnotationDeleteButton id={a.id} />}
        </div>
      );
  }
}
