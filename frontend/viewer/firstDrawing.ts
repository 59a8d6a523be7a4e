// Work that can wait for the viewer's first drawing of a document: the thumbnail run, and the page
// boxes and thumbnail entries below the first screenful. All of it shares the page's one script
// thread with that drawing, and the page the reader opened should not wait behind it.

let held: symbol | null = null;
const waiting = new Set<() => void>();

/**
 * Holds back `afterFirstDrawing` until the answered release is called; the viewer holds from the
 * start of a load until its first drawing ends, whatever the outcome. A newer hold replaces an older
 * one, whose release then does nothing.
 */
export function holdUntilDrawn(): () => void {
  const token = Symbol('viewer load');
  held = token;
  return () => {
    if (held !== token) return;
    held = null;
    const starts = [...waiting];
    waiting.clear();
    for (const start of starts) start();
  };
}

/**
 * Calls `start` once nothing is held back: at once when nothing is. Answers a function that withdraws
 * a call still waiting.
 */
export function afterFirstDrawing(start: () => void): () => void {
  if (held === null) {
    start();
    return () => {};
  }
  waiting.add(start);
  return () => waiting.delete(start);
}
