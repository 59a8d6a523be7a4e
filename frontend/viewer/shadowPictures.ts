// The shadows of the page boxes and of the thumbnail entries, each blurred once into a picture. Without
// compositing the web view blurred every box-shadow again on each frame that painted it: some 3 ms a frame
// for the pages while the reader scrolls, and 7 % of the script thread for the thumbnail column's smooth
// scroll. A border image cut from one blurred box paints the same shadow from a picture: the box's border
// stays 0 wide, so nothing moves, and the picture's middle, where the box lies, is left out.

/** A shadow of the form `x y blur colour`: what the theme's `--shadow-lg` and `--shadow-sm` hold. */
export interface Shadow {
  x: number;
  y: number;
  blur: number;
  color: string;
}

/**
 * Reads a shadow of one layer with pixel offsets and blur and a colour; null for anything else (a spread,
 * an inset, several layers), which then stays a box-shadow.
 */
export function parseShadow(value: string): Shadow | null {
  const match = /^\s*(-?[\d.]+)(?:px)?\s+(-?[\d.]+)(?:px)?\s+([\d.]+)(?:px)?\s+(#[0-9a-f]{3,8}|rgba?\([^()]*\))\s*$/i.exec(value);
  if (!match) return null;
  const [x, y, blur] = [match[1], match[2], match[3]].map(Number);
  if (![x, y, blur].every(Number.isFinite)) return null;
  return { x, y, blur, color: match[4] };
}

/**
 * Where the picture of a box with `radius` corners is cut, in CSS px: `outset` is how far the shadow
 * reaches beyond the box (three standard deviations of the blur, half the blur radius each, plus the
 * offset), `width` how far each cut reaches in from the picture's edge (the outset, and into the box as
 * far as the shadow still changes along a side near a corner: the outset again, plus the corner). A box
 * smaller than twice `width - outset` across would show the cuts; page boxes are at least 300 × 400 px,
 * thumbnails some 170 px wide.
 */
export function shadowCuts(shadow: Shadow, radius: number): { outset: number; width: number } {
  const outset = Math.ceil(1.5 * shadow.blur + Math.max(Math.abs(shadow.x), Math.abs(shadow.y)));
  return { outset, width: 2 * outset + Math.ceil(radius) };
}

/**
 * Draws the shadow of a box with `radius` corners, as a box-shadow paints it, into a picture `2 × width`
 * + 2 CSS px square at `scale` device pixels a CSS px; the box itself is cleared out. Answers a PNG data
 * URL, or null without a 2-D context.
 */
export function drawShadow(shadow: Shadow, radius: number, scale: number): string | null {
  const { outset, width } = shadowCuts(shadow, radius);
  const box = 2 * (width - outset) + 2;
  const size = box + 2 * outset;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = Math.ceil(size * scale);
  const context = canvas.getContext('2d');
  if (!context) return null;
  context.scale(scale, scale);
  // Only the shadow is wanted: the box is drawn far to the left and casts its shadow back into the picture.
  // A canvas shadow's blur is twice its standard deviation, as a box-shadow's radius is.
  const away = size * 4;
  context.shadowColor = shadow.color;
  context.shadowBlur = shadow.blur * scale;
  context.shadowOffsetX = (shadow.x + away) * scale;
  context.shadowOffsetY = shadow.y * scale;
  context.fillStyle = '#000';
  context.beginPath();
  context.roundRect(outset - away, outset, box, box, radius);
  context.fill();
  // A box-shadow shows only outside its box.
  context.shadowColor = 'transparent';
  context.globalCompositeOperation = 'destination-out';
  context.beginPath();
  context.roundRect(outset, outset, box, box, radius);
  context.fill();
  const url = canvas.toDataURL('image/png');
  canvas.width = canvas.height = 0;
  return url;
}

/**
 * The shadows painted from pictures: the theme's token each one reads, its box's corner radius (in CSS
 * px, or the token that holds it), the custom properties the style rules read (`name`, and `name` with
 * `-slice`, `-width` and `-outset`) and the root's data attribute that tells them the picture is there.
 */
export const SHADOW_PICTURES = [
  { token: '--shadow-lg', radius: 2, name: '--viewer-page-shadow', flag: 'viewerPageShadow' },
  { token: '--shadow-sm', radius: '--radius-sm', name: '--sidebar-thumb-shadow', flag: 'sidebarThumbShadow' },
] as const;

/**
 * Keeps the shadow pictures in step with the theme on `root`: drawn now and again whenever the theme
 * changes (once for each value), and put on the root as the custom properties that the style rules read.
 * Until then, and for a shadow it cannot draw, the boxes keep their box-shadow. Answers the stop.
 */
export function followShadowPictures(root: HTMLElement = document.documentElement, draw = drawShadow): () => void {
  const pictures = new Map<string, string | null>();
  const apply = () => {
    const style = getComputedStyle(root);
    const scale = Math.max(1, Math.round(window.devicePixelRatio || 1));
    for (const { token, radius: radiusOf, name, flag } of SHADOW_PICTURES) {
      const value = style.getPropertyValue(token);
      const radius = typeof radiusOf === 'number' ? radiusOf : parseFloat(style.getPropertyValue(radiusOf)) || 0;
      const shadow = parseShadow(value);
      const key = `${scale} ${radius} ${value}`;
      let url = pictures.get(key);
      if (url === undefined) {
        url = shadow ? draw(shadow, radius, scale) : null;
        pictures.set(key, url);
      }
      if (!url || !shadow) {
        delete root.dataset[flag];
        continue;
      }
      const { outset, width } = shadowCuts(shadow, radius);
      root.style.setProperty(name, `url("${url}")`);
      root.style.setProperty(`${name}-slice`, String(width * scale));
      root.style.setProperty(`${name}-width`, `${width}px`);
      root.style.setProperty(`${name}-outset`, `${outset}px`);
      root.dataset[flag] = '';
    }
  };
  apply();
  const observer = new MutationObserver(apply);
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  return () => {
    observer.disconnect();
    for (const { flag } of SHADOW_PICTURES) delete root.dataset[flag];
  };
}
