// The watermark dialog's fixed choices and its live preview, as data.
import type { CSSProperties } from 'react';
import type { WatermarkOptions, WatermarkPosition } from './pdfOperations';

export const WATERMARK_POSITIONS: WatermarkPosition[] = ['center', 'top-left', 'top-right', 'bottom-left', 'bottom-right'];

/** "top-left" is labelled "top left"; the style capitalises it. */
export const positionLabel = (position: WatermarkPosition) => position.replace('-', ' ');

export const INITIAL_WATERMARK: Required<WatermarkOptions> = {
  type: 'text',
  text: 'CONFIDENTIAL',
  fontSize: 48,
  opacity: 0.15,
  rotation: -45,
  color: { r: 0.5, g: 0.5, b: 0.5 },
  position: 'center',
};

/** The preview never grows past this, however large the text on the page. */
const PREVIEW_MAX_FONT_SIZE = 32;

/**
 * The preview text's look. The page turns positive angles counter-clockwise with its y axis up; the
 * screen's y axis points down, so the same turn on screen is a CSS rotation by the opposite angle.
 */
export function previewStyle(options: Required<WatermarkOptions>): CSSProperties {
  const { r, g, b } = options.color;
  return {
    fontSize: `${Math.min(options.fontSize, PREVIEW_MAX_FONT_SIZE)}px`,
    opacity: options.opacity,
    color: `rgb(${r * 255}, ${g * 255}, ${b * 255})`,
    transform: `rotate(${-options.rotation}deg)`,
  };
}
