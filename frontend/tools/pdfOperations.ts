/**
 * The document-building operations behind the merge, split, page manager, compress and watermark tools.
 *
 * Each takes whole document bytes and answers new bytes (a split answers named parts). They are pure:
 * no store, no host command, no screen, no logging; the dialogs decide where the bytes go. Any pdf-lib
 * failure rejects the promise as a whole, so a caller never sees a partial result.
 *
 * Documents are always loaded with pdf-lib's default options, which refuses encrypted files rather than
 * writing out pages we cannot read. Page addressing differs per operation on purpose (it is what the
 * dialogs hold): merge and copy-in-order take 0-based indices, extract and rotate 1-based page numbers,
 * split ranges are 1-based and inclusive.
 */
import { PDFDocument, StandardFonts, degrees, rgb } from 'pdf-lib';

export interface MergeSource {
  data: Uint8Array;
  /** 0-based page indices in the order they are to appear; all pages in document order when missing. */
  pageIndices?: number[];
}

export type SplitMode = 'individual' | 'every-n' | 'ranges';

export interface SplitOptions {
  /** Pages per part in mode "every-n": a whole number of at least 1; missing counts as 1. */
  everyN?: number;
  /** Pairs [first, last] of 1-based page numbers, inclusive, read in mode "ranges"; missing counts as empty. */
  ranges?: Array<[number, number]>;
}

export interface SplitPart {
  /** File name of the part, e.g. "page_7.pdf" or "pages_1-10.pdf". */
  name: string;
  data: Uint8Array;
}

export type WatermarkPosition = 'center' | 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right';

export interface WatermarkColor {
  r: number;
  g: number;
  b: number;
}

export interface WatermarkOptions {
  /** The only kind is "text"; carried for the dialog, not read here. */
  type?: 'text';
  text?: string;
  /** Font size in points, also taken as the text's height for placement. */
  fontSize?: number;
  /** Fill opacity, 0 to 1. */
  opacity?: number;
  /** Degrees, counter-clockwise for positive values; the text turns about the left end of its baseline. */
  rotation?: number;
  color?: WatermarkColor;
  position?: WatermarkPosition;
}

const WATERMARK_DEFAULTS = {
  text: 'WATERMARK',
  fontSize: 48,
  opacity: 0.15,
  rotation: -45,
  color: { r: 0.5, g: 0.5, b: 0.5 },
  position: 'center',
} as const satisfies Required<Omit<WatermarkOptions, 'type'>>;

const WATERMARK_MARGIN = 40;

/** Pages `first`..`last` (1-based, inclusive) as 0-based indices; empty when `last` lies before `first`. */
function indexRange(first: number, last: number): number[] {
  const indices: number[] = [];
  for (let page = first; page <= last; page++) indices.push(page - 1);
  return indices;
}

/**
 * A new document holding the given pages of `source`, in the given order. One `copyPages` call for the
 * whole list, so pages that share a font or image keep sharing one copy of it.
 */
async function documentOfPages(source: PDFDocument, indices: number[]): Promise<Uint8Array> {
  const target = await PDFDocument.create();
  const copies = await target.copyPages(source, indices);
  for (const page of copies) target.addPage(page);
  return target.save();
}

export async function mergeDocuments(sources: MergeSource[]): Promise<Uint8Array> {
  const target = await PDFDocument.create();
  // One source after another, so pages land in list order and only one source is parsed at a time.
  for (const source of sources) {
    const doc = await PDFDocument.load(source.data);
    const copies = await target.copyPages(doc, source.pageIndices ?? doc.getPageIndices());
    for (const page of copies) target.addPage(page);
  }
  return target.save();
}

/** The parts of a split as page spans (1-based, inclusive) with their file names, in part order. */
function splitPlan(mode: string, options: SplitOptions, count: number): Array<{ name: string; first: number; last: number }> {
  const plan: Array<{ name: string; first: number; last: number }> = [];
  if (mode === 'individual') {
    for (let page = 1; page <= count; page++) plan.push({ name: `page_${page}.pdf`, first: page, last: page });
  } else if (mode === 'every-n') {
    const n = options.everyN ?? 1;
    // A step below 1 would never leave the loop; a fractional one names pages that do not exist.
    if (!Number.isInteger(n) || n < 1) {
      throw new RangeError(`everyN must be a whole number of at least 1, got ${n}`);
    }
    for (let first = 1; first <= count; first += n) {
      const last = Math.min(first + n - 1, count);
      plan.push({ name: `pages_${first}-${last}.pdf`, first, last });
    }
  } else if (mode === 'ranges') {
    // Taken as given: not clamped, sorted or merged. A page beyond the document fails the whole split;
    // it is refused here, before the page list is built, so a typo such as 1-9999999999 fails at once
    // instead of exhausting memory. A reversed pair copies nothing and gives an empty part.
    for (const [first, last] of options.ranges ?? []) {
      const whole = Number.isInteger(first) && Number.isInteger(last);
      if (!whole || (first <= last && (first < 1 || last > count))) {
        throw new RangeError(`pages ${first}-${last} are not within the document's ${count} pages`);
      }
      plan.push({ name: `pages_${first}-${last}.pdf`, first, last });
    }
  }
  return plan;
}

/**
 * Cuts the document into parts: "individual" (one per page), "every-n" (`everyN` pages each) or
 * "ranges" (one per pair). Any other mode answers no part.
 */
export async function splitDocument(
  data: Uint8Array,
  mode: SplitMode | (string & {}),
  options: SplitOptions = {},
): Promise<SplitPart[]> {
  const source = await PDFDocument.load(data);
  const plan = splitPlan(mode, options, source.getPageCount());
  const parts: SplitPart[] = [];
  // One after another: each part is saved before the next one is created.
  for (const { name, first, last } of plan) {
    parts.push({ name, data: await documentOfPages(source, indexRange(first, last)) });
  }
  return parts;
}

/** The listed pages (0-based; repeats allowed, unlisted pages dropped) as a new document. */
export async function copyPagesInOrder(data: Uint8Array, indices: number[]): Promise<Uint8Array> {
  const source = await PDFDocument.load(data);
  return documentOfPages(source, indices);
}

/** The listed pages (1-based), in list order, as a new document. */
export async function extractPages(data: Uint8Array, pageNumbers: number[]): Promise<Uint8Array> {
  return copyPagesInOrder(
    data,
    pageNumbers.map((page) => page - 1),
  );
}

/**
 * Turns the listed pages (1-based) by `angle` degrees, a multiple of 90. The sum is stored as is, not
 * reduced modulo 360, and a page that inherited its rotation gets the sum as its own entry.
 */
export async function rotatePages(data: Uint8Array, pageNumbers: number[], angle: number): Promise<Uint8Array> {
  const doc = await PDFDocument.load(data);
  for (const pageNumber of pageNumbers) {
    const page = doc.getPage(pageNumber - 1);
    page.setRotation(degrees(page.getRotation().angle + angle));
  }
  return doc.save();
}

/**
 * Draws the text on every page in Helvetica-Bold. A text wider than the page is drawn anyway and cut off
 * at its edges; a character outside WinAnsi fails the whole operation when the text is measured.
 */
export async function addTextWatermark(data: Uint8Array, options: WatermarkOptions = {}): Promise<Uint8Array> {
  const doc = await PDFDocument.load(data);
  const font = await doc.embedFont(StandardFonts.HelveticaBold);

  const text = options.text ?? WATERMARK_DEFAULTS.text;
  const fontSize = options.fontSize ?? WATERMARK_DEFAULTS.fontSize;
  const opacity = options.opacity ?? WATERMARK_DEFAULTS.opacity;
  const rotation = options.rotation ?? WATERMARK_DEFAULTS.rotation;
  const color = options.color ?? WATERMARK_DEFAULTS.color;
  const position = options.position ?? WATERMARK_DEFAULTS.position;

  for (const page of doc.getPages()) {
    // Placed within the media box. Its origin is added because page space need not start at (0, 0):
    // without it a box such as [1000 1000 1612 1792] would get its watermark drawn off the page.
    // The page's own rotation is not considered.
    const { x: left, y: bottom, width, height } = page.getMediaBox();
    const w = font.widthOfTextAtSize(text, fontSize);
    const h = fontSize;
    const m = WATERMARK_MARGIN;
    let x: number;
    let y: number;
    switch (position) {
      case 'top-left':
        [x, y] = [m, height - m - h];
        break;
      case 'top-right':
        [x, y] = [width - w - m, height - m - h];
        break;
      case 'bottom-left':
        [x, y] = [m, m];
        break;
      case 'bottom-right':
        [x, y] = [width - w - m, m];
        break;
      case 'center':
      default:
        [x, y] = [(width - w) / 2, (height - h) / 2];
    }
    page.drawText(text, {
      x: left + x,
      y: bottom + y,
      size: fontSize,
      font,
      color: rgb(color.r, color.g, color.b),
      opacity,
      rotate: degrees(rotation),
    });
  }
  return doc.save();
}

/**
 * Writes the whole document out again with its objects packed into object streams. Nothing is re-encoded,
 * and a document without pages stays without pages.
 */
export async function compressDocument(data: Uint8Array): Promise<Uint8Array> {
  const doc = await PDFDocument.load(data);
  return doc.save({ useObjectStreams: true, addDefaultPage: false });
}
