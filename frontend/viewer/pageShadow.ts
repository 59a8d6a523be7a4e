// The page boxes' shadow, blurred once into an image. Without compositing the web view blurred every
// page's box-shadow again on each frame that painted it, some 3 ms a frame while the reader scrolls. A
// border image cut from one blurred box paints the same shadow from a picture: the box's border stays 0
// wide, so nothing moves, and the picture's middle, where the box lies, is left out.

/** A shadow of the form `x y blur colour`: what the theme's `--shadow-lg` holds. */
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
 * Where the picture is cut, in CSS px: `outset` is how far the shadow reaches beyond the box (three
 * standard deviations of the blur, half the blur radius each, plus the offset), `width` how far each cut
 * reaches in from the picture's edge (the outset, and as far again into the box, where the shadow still
 * fades along the sides near a corner). A box smaller than twice `width - outset` across would show the
 * cuts; page boxes are at least 300 × 400 px.
 */
export function shadowCuts(shadow: Shadow): { outset: number; width: number } {
  const outset = Math.ceil(1.5 * shadow.blur + Math.max(Math.abs(shadow.x), Math.abs(shadow.y)));
  return { outset, width: 2 * outset };
}

/**
 * Draws the shadow of a box with `radius` corners, as a box-shadow paints it, into a picture `2 × width`
 * + 2 CSS px square at `scale` device pixels a CSS px; the box itself is cleared out. Answers a PNG data
 * URL, or null without a 2-D context.
 */
export function drawShadow(shadow: Shadow, radius: number, scale: number, doc: Document = document): string | null {
  const { outset, width } = shadowCuts(shadow);
  const box = 2 * (width - outset) + 2;
  const size = box + 2 * outset;
  const canvas = doc.createElement('canvas');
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

/** The page box's corner radius in CSS px (viewer.css). */
const PAGE_RADIUS = 2;

/**
 * Keeps the page shadow picture in step with the theme's `--shadow-lg` on `root`: drawn now and again
 * whenever the theme changes, and put on the root as the custom properties that viewer.css reads.
 * Until then, and for a shadow it cannot draw, the page boxes keep their box-shadow. Answers the stop.
 */
export function followPageShadow(root: HTMLElement = document.documentElement, draw = drawShadow): () => void {
  const pictures = new Map<string, string | null>();
  const apply = () => {
    const value = getComputedStyle(root).getPropertyValue('--shadow-lg');
    const scale = Math.max(1, Math.round(window.devicePixelRatio || 1));
    const shadow = parseShadow(value);
    const key = `${scale} ${value}`;
    let url = pictures.get(key);
    if (url === undefined) {
      url = shadow ? draw(shadow, PAGE_RADIUS, scale) : null;
      pictures.set(key, url);
    }
    if (!url || !shadow) {
      delete root.dataset.pageShadow;
      return;
    }
    const { outset, width } = shadowCuts(shadow);
    root.style.setProperty('--viewer-page-shadow', `url("${url}")`);
    root.style.setProperty('--viewer-page-shadow-slice', String(width * scale));
    root.style.setProperty('--viewer-page-shadow-width', `${width}px`);
    root.style.setProperty('--viewer-page-shadow-outset', `${outset}px`);
    root.dataset.pageShadow = '';
  };
  apply();
  const observer = new MutationObserver(apply);
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  return () => {
    observer.disconnect();
    delete root.dataset.pageShadow;
  };
}
