import { memo } from 'react';
import type { AnnotationType } from '../shell/appStore';
import AnnotationLayer from './AnnotationLayer';
import type { PageSize } from './viewerGeometry';

interface PageBoxProps {
  pageNum: number;
  /** The viewer has put a canvas into this box; the placeholder label goes. */
  hasCanvas: boolean;
  size: PageSize | undefined;
  tabId: string;
  annotationMode: AnnotationType | null;
  boxRef: (node: HTMLDivElement | null) => void;
}

/**
 * One page of the viewer's column. The canvas and the text layer are put in by the viewer's
 * drawing code directly, so React only owns the placeholder and the annotation layer.
 */
function PageBox({ pageNum, hasCanvas, size, tabId, annotationMode, boxRef }: PageBoxProps) {
  return (
    <div className="viewer-page" data-page-number={pageNum} ref={boxRef}>
      {!hasCanvas && <span className="viewer-page-label">{`Page ${pageNum}`}</span>}
      {size && (
        <AnnotationLayer
          pageNum={pageNum}
          tabId={tabId}
          width={size.w}
          height={size.h}
          annotationMode={annotationMode}
        />
      )}
    </div>
  );
}

export default memo(PageBox);
