import { useEffect, useState } from 'react';

/**
 * Cells the page manager's grid takes in per frame, when its pages enter and when a set of thumbnails lands.
 * Thousands put in at once kept the window from drawing a frame for most of a second: React's commit of
 * them and the web view's style and layout of the grid afterwards are one task each, however React slices
 * its rendering.
 */
export const GRID_SLICE = 120;

/**
 * A count that grows by `slice` a frame until it reaches `total`: from `initial` (by default the first
 * slice), and from the first slice again whenever `restart` changes. Never more than `total`: a smaller
 * total is followed at once.
 */
export function useGrowingCount(total: number, slice: number, restart: unknown = null, initial = slice): number {
  const [state, setState] = useState(() => ({ count: initial, restart }));
  let count = state.count;
  if (state.restart !== restart) {
    count = slice;
    setState({ count, restart });
  }
  const reached = count >= total;
  useEffect(() => {
    if (reached) return;
    const frame = requestAnimationFrame(() =>
      setState((s) => (s.restart === restart ? { count: Math.min(total, s.count + slice), restart } : s)),
    );
    return () => cancelAnimationFrame(frame);
  }, [count, reached, total, slice, restart]);
  return Math.min(count, total);
}
