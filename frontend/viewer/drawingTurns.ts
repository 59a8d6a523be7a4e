import type { RenderTask } from 'pdfjs-dist';

// Which page drawing runs its next slice. pdf.js draws a page in slices of some 15 ms, each in an
// animation frame of its own; drawings started together would each run a slice in every frame, and
// with six pages under way a frame carried 90 ms of drawing before the web view could paint it. Here
// every drawing still starts at once (its page and operators come from the worker meanwhile), but a
// frame runs the slice of one drawing only: the one the reader is about to see first.

/** A pdf.js render task: it asks `onContinue`, given the slice to run next, before each of its slices. */
export type SlicedTask = Pick<RenderTask, 'onContinue'>;

/** The next slice to run among those waiting: the lowest rank, then the lowest page. */
export function nextSlice(waiting: Iterable<number>, rank: (pageNum: number) => number): number | null {
  let best: number | null = null;
  for (const pageNum of waiting) {
    if (best === null || rank(pageNum) < rank(best) || (rank(pageNum) === rank(best) && pageNum < best)) best = pageNum;
  }
  return best;
}

export class DrawingTurns {
  private readonly waiting = new Map<number, () => void>();
  private scheduled = false;

  /**
   * `rank(n)` orders the waiting drawings, lowest first; `frame` runs a callback in the next animation
   * frame.
   */
  constructor(
    private readonly rank: (pageNum: number) => number,
    private readonly frame: (callback: () => void) => void = (callback) => requestAnimationFrame(callback),
  ) {}

  /** Page n's drawing runs its slices in turn from now on; the answer ends its turns (drawing over). */
  take(pageNum: number, task: SlicedTask): () => void {
    let ended = false;
    task.onContinue = (next: () => void) => {
      if (ended) {
        next();
        return;
      }
      this.waiting.set(pageNum, next);
      this.schedule();
    };
    return () => {
      ended = true;
      this.waiting.delete(pageNum);
    };
  }

  /** How many drawings wait for their next slice. */
  get size(): number {
    return this.waiting.size;
  }

  private schedule(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    this.frame(() => this.turn());
  }

  // The slice let go here runs in the next frame (pdf.js asks for one), and the next turn after it in
  // the same frame, so that a drawing that asks again at the end of its slice loses no frame.
  private turn(): void {
    this.scheduled = false;
    const pageNum = nextSlice(this.waiting.keys(), this.rank);
    if (pageNum === null) return;
    const next = this.waiting.get(pageNum);
    this.waiting.delete(pageNum);
    next?.();
    this.schedule();
  }
}
