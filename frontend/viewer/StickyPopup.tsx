import type { MouseEvent } from 'react';
import { X } from 'lucide-react';
import { useAnnotationStore, type Annotation } from './annotationStore';

function stop(event: MouseEvent) {
  event.stopPropagation();
}

/** Lives beside the note, not inside it, so it stacks above every note and delete button of the page. */
export default function StickyPopup({ annotation: a, editing }: { annotation: Annotation; editing: boolean }) {
  const store = useAnnotationStore.getState();
  return (
    <div
      className="annotation-sticky-popup"
      style={{ left: `${a.rect.x}%`, top: `calc(${a.rect.y}% + 24px)` }}
      onClick={stop}
    >
      <div className="annotation-sticky-header">
        <span className="annotation-sticky-label">Note</span>
        <div className="annotation-sticky-actions">
          <button
            type="button"
            className="annotation-sticky-btn"
            onClick={() => store.setEditingAnnotation(editing ? null : a.id)}
          >
            {editing ? '✓' : '✎'}
          </button>
          <button type="button" className="annotation-sticky-btn" onClick={() => store.removeAnnotation(a.id)}>
            <X size={14} />
          </button>
        </div>
      </div>
      {editing ? (
        <textarea
          className="annotation-sticky-textarea"
          value={a.text}
          placeholder="Write a note..."
          autoFocus
          onChange={(event) => store.updateAnnotation(a.id, { text: event.target.value })}
        />
      ) : (
        <div className="annotation-sticky-text">{a.text || 'Click ✎ to edit'}</div>
      )}
    </div>
  );
}
