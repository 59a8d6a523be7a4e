import type { PercentRect } from './annotationStore';

export interface Point {
  x: number;
  y: number;
}

export interface PixelBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** A drag this small (in CSS px, both ways) is taken for a click, not a box. */
export const DRAG_THRESHOLD_PX = 5;

/** Free text starts as a box of this size, in percent of the page box. */
export const FREETEXT_WIDTH_PERCENT = 30;
export const FREETEXT_HEIGHT_PERCENT = 4;

/** Pointer position relative to the layer's top left corner. */
export function localPoint(clientX: number, clientY: number, layer: { left: number; top: number }): Point {
  return { x: clientX - layer.left, y: clientY - layer.top };
}

export function toLayerPercent(point: Point, width: number, height: number): Point {
  return { x: (point.x / width) * 100, y: (point.y / height) * 100 };
}

export function spanBox(a: Point, b: Point): PixelBox {
  return {
    left: Math.min(a.x, b.x),
    top: Math.min(a.y, b.y),
    right: Math.max(a.x, b.x),
    bottom: Math.max(a.y, b.y),
  };
}

export function exceedsDragThreshold(box: PixelBox): boolean {
  return box.right - box.left > DRAG_THRESHOLD_PX || box.bottom - box.top > DRAG_THRESHOLD_PX;
}

export function boxToPercentRect(box: PixelBox, width: number, height: number): PercentRect {
  const topLeft = toLayerPercent({ x: box.left, y: box.top }, width, height);
  const bottomRight = toLayerPercent({ x: box.right, y: box.bottom }, width, height);
  return {
    x: topLeft.x,
    y: topLeft.y,
    width: bottomRight.x - topLeft.x,
    height: bottomRight.y - topLeft.y,
  };
}

/** Where a press places a point-like annotation: the press point, with the type's fixed extent. */
export function pointRect(point: Point, width: number, height: number, extent: { width: number; height: number }): PercentRect {
  const p = toLayerPercent(point, width, height);
  return { x: p.x, y: p.y, width: extent.width, height: extent.height };
}
