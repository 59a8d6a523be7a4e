import { Trash2 } from 'lucide-react';
import { useAnnotationStore } from './annotationStore';

export default function AnnotationDeleteButton({ id }: { id: string }) {
  return (
    <button
      type="button"
      className="annotation-delete-btn"
      onClick={(event) => {
        event.stopPropagation();
        useAnnotationStore.getState().removeAnnotation(id);
      }}
    >
      <Trash2 size={12} />
    </button>
  );
}
