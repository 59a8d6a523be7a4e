import type { PercentRect } from '../viewer/annotationStore';

export interface PercentPoint {
  x: number;
  y: number;
}

const clamp = (v: number) => Math.max(0, Math.min(100, v));

/** The mouse position in percent of `frame`'s box, each clamped to 0..100. */
export function pointIn(frame: DOMRect, clientX: number, clientY: number): PercentPoint {
  const x = frame.width > 0 ? ((clientX - frame.left) / frame.width) * 100 : 0;
  const y = frame.height > 0 ? ((clientY - frame.top) / frame.height) * 100 : 0;
  return { x: clamp(x), y: clamp(y) };
}

/** The box spanned by two points, or null when it is at most 3 % wide or 2 % high (a click, not a box). */
export function drawnBox(start: PercentPoint, end: PercentPoint): PercentRect | null {
  const rect = {
    x: Math.min(start.x, end.x),
    y: Math.min(start.y, end.y),
    width: Math.abs(end.x - start.x),
    height: Math.abs(end.y - start.y),
  };
  return rect.width > 3 && rect.height > 2 ? rect : null;
}
