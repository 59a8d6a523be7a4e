import type { PageSize } from './viewerGeometry';

/** What React renders of the column; a new object whenever one of its parts changes. */
export interface ColumnSnapshot {
  /** CSS size of each page at its last drawing; survives loads (see `startLoad`). */
  readonly pageSizes: ReadonlyMap<number, PageSize>;
  /** The pages whose box holds a canvas: their placeholder label goes. */
  readonly canvasPages: ReadonlySet<number>;
  /** How many page boxes the column has grown to past its first screenful. */
  readonly listed: number;
}

/**
 * One document's column of page boxes: the box elements the drawing code works on, and the little that
 * React renders from it. The drawing code writes here rather than into React state, so that it can be
 * read and tested without a component; the viewer reads it with `useSyncExternalStore`.
 */
export class PageColumn {
  /** The page boxes now in the view, by page number. */
  readonly boxes = new Map<number, HTMLDivElement>();
  private readonly boxRefs = new Map<number, (node: HTMLDivElement | null) => void>();
  private snapshot: ColumnSnapshot = { pageSizes: new Map(), canvasPages: new Set(), listed: 0 };
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly read = (): ColumnSnapshot => this.snapshot;

  /** The ref callback of page n's box, the same function on every render. */
  boxRef(pageNum: number): (node: HTMLDivElement | null) => void {
    let callback = this.boxRefs.get(pageNum);
    if (!callback) {
      callback = (node) => {
        if (node) this.boxes.set(pageNum, node);
        else this.boxes.delete(pageNum);
      };
      this.boxRefs.set(pageNum, callback);
    }
    return callback;
  }

  /** A load starts: no box holds a canvas, and the column starts again from its first screenful. */
  startLoad(): void {
    this.update({ canvasPages: new Set(), listed: 0 });
  }

  setListed(listed: number): void {
    if (listed !== this.snapshot.listed) this.update({ listed });
  }

  /** Page n was measured at `size`; the same size again changes nothing, so no box renders anew for it. */
  setSize(pageNum: number, size: PageSize): void {
    const last = this.snapshot.pageSizes.get(pageNum);
    if (last && last.w === size.w && last.h === size.h) return;
    this.update({ pageSizes: new Map(this.snapshot.pageSizes).set(pageNum, size) });
  }

  /** Whether page n's box holds a canvas now. */
  setHasCanvas(pageNum: number, has: boolean): void {
    const pages = this.snapshot.canvasPages;
    if (pages.has(pageNum) === has) return;
    const next = new Set(pages);
    if (has) next.add(pageNum);
    else next.delete(pageNum);
    this.update({ canvasPages: next });
  }

  private update(change: Partial<ColumnSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    for (const listener of this.listeners) listener();
  }
}
