/**
 * How long a wanted cleanup holds back the drawings that let it go first, and how long drawings wait for a
 * cleanup under way. Past it the drawings still running are taken for hung: the others draw on, and the
 * cleanup waits for the moment nothing draws.
 */
export const CLEANUP_PATIENCE_MS = 10_000;

/**
 * When a document shared by several drawers may be cleaned up. pdf.js refuses a cleanup while any page
 * of the document is being drawn, but only after its worker has dropped its caches: the fonts and images
 * are then sent again while the page side keeps the old ones, so a refused cleanup costs more memory
 * than none. The gate counts the drawings in flight of every holder and cleans up once none runs.
 */
export class CleanupGate {
  private running = 0;
  private wanted = false;
  // The wanted cleanup waited past the patience: the drawings that yield to it no longer do.
  private overdue = false;
  private overdueTimer: ReturnType<typeof setTimeout> | undefined;
  private underWay = false;
  private closed = false;
  private waiting: Array<() => void> = [];

  constructor(
    private readonly cleanUpNow: () => Promise<unknown>,
    private readonly patienceMs = CLEANUP_PATIENCE_MS,
  ) {}

  /**
   * Runs one drawing, counted as in flight until it settles. It starts once a cleanup under way is over;
   * one that `yieldsToCleanup` (a run drawing page after page) also lets a wanted cleanup go first.
   */
  async draw<T>(drawing: () => Promise<T>, yieldsToCleanup = false): Promise<T> {
    while (!this.closed && (this.underWay || (yieldsToCleanup && this.wanted && !this.overdue))) {
      await new Promise<void>((resolve) => this.waiting.push(resolve));
    }
    this.running++;
    try {
      return await drawing();
    } finally {
      this.running--;
      this.tryCleanUp();
    }
  }

  /** Asks for a cleanup, made as soon as no drawing runs; asking again before it is made changes nothing. */
  cleanUp(): void {
    if (this.closed) return;
    if (!this.wanted) {
      this.wanted = true;
      this.overdueTimer = setTimeout(() => {
        this.overdue = true;
        this.wake();
      }, this.patienceMs);
    }
    this.tryCleanUp();
  }

  /** The document is gone: nothing is cleaned up any more, and nobody waits. */
  close(): void {
    this.closed = true;
    this.wanted = false;
    clearTimeout(this.overdueTimer);
    this.wake();
  }

  private tryCleanUp(): void {
    if (this.closed || !this.wanted || this.underWay || this.running > 0) return;
    this.wanted = false;
    this.overdue = false;
    clearTimeout(this.overdueTimer);
    this.underWay = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const givenUp = new Promise<void>((resolve) => (timer = setTimeout(resolve, this.patienceMs)));
    // A cleanup that fails was refused or found the document gone; either way the drawings go on.
    const cleaned = Promise.resolve().then(() => this.cleanUpNow()).catch(() => {});
    Promise.race([cleaned, givenUp]).then(() => {
      clearTimeout(timer);
      this.underWay = false;
      this.wake();
      this.tryCleanUp();
    });
  }

  private wake(): void {
    const waiting = this.waiting;
    this.waiting = [];
    for (const resolve of waiting) resolve();
  }
}
