import { memo, type DragEvent, type MouseEvent } from 'react';

/** What a page of the grid reports; one set for the whole grid, the same object from render to render. */
export interface PageGridHandlers {
  click(page: number, e: MouseEvent): void;
  dragStart(index: number, e: DragEvent): void;
  dragEnter(index: number): void;
  dragOver(e: DragEvent): void;
  dragEnd(): void;
}

interface PageGridCellProps {
  page: number;
  index: number;
  image: string | undefined;
  selected: boolean;
  dragOver: boolean;
  handlers: PageGridHandlers;
}

/**
 * One page of the page manager's grid. Drawn again only when its own props change: a click or a drag
 * among thousands of pages redraws the pages it changed, not the whole grid.
 */
export const PageGridCell = memo(function PageGridCell({ page, index, image, selected, dragOver, handlers }: PageGridCellProps) {
  const classes = ['pm-page'];
  if (selected) classes.push('selected');
  if (dragOver) classes.push('drag-over');
  return (
    <div
      className={classes.join(' ')}
      data-page={page}
      draggable
      onClick={(e) => handlers.click(page, e)}
      onDragStart={(e) => handlers.dragStart(index, e)}
      onDragEnter={() => handlers.dragEnter(index)}
      onDragOver={handlers.dragOver}
      onDragEnd={handlers.dragEnd}
    >
      <div className="pm-page-thumb">
        {image ? (
          // Fetched and decoded only near the view: the whole set lands in one step, and decoding a
          // thousand images at once held the window for seconds. Lazy before the source is set.
          <img loading="lazy" decoding="async" src={image} alt={`Page ${page}`} />
        ) : (
          <span className="pm-page-placeholder">{page}</span>
        )}
      </div>
      <div className="pm-page-num">{page}</div>
    </div>
  );
});
