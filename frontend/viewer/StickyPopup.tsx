import { useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { X } from 'lucide-react';
import { useAnnotationStore, type Annotation } from './annotationStore';

function stop(event: MouseEvent) {
  event.stopPropagation();
}

const POPUP_WIDTH = 220;
const NOTE_WIDTH = 20;

/**
 * Whether the pop-up of a note at `noteX` px on a page `pageWidth` px wide opens towards the page's
 * inside, ending at the note's right edge: when it would cross the page's right edge, which cuts it
 * (its buttons out of reach), and there is more room on the inside. A page not laid out yet (width 0)
 * keeps the usual side.
 */
export function opensInward(noteX: number, pageWidth: number): boolean {
  return pageWidth > 0 && noteX + POPUP_WIDTH > pageWidth && noteX + NOTE_WIDTH > pageWidth - noteX;
}

/** Lives beside the note, not inside it, so it stacks above every note and delete button of the page. */
export default function StickyPopup({ annotation: a, editing }: { annotation: Annotation; editing: boolean }) {
  const store = useAnnotationStore.getState();
  const popup = useRef<HTMLDivElement>(null);
  const [inward, setInward] = useState(false);
  // Measured after every render: the page's width changes with the zoom.
  useLayoutEffect(() => {
    const page = popup.current?.parentElement;
    if (page) setInward(opensInward((a.rect.x / 100) * page.clientWidth, page.clientWidth));
  });
  const left = inward ? `calc(${a.rect.x}% - ${POPUP_WIDTH - NOTE_WIDTH}px)` : `${a.rect.x}%`;
  return (
    <div
      ref={popup}
      className="annotation-sticky-popup"
      style={{ left, top: `calc(${a.rect.y}% + 24px)` }}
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
