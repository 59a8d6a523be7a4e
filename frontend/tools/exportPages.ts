// The image export: which pages, in which format and size, and the run that draws and writes them one
// page at a time.
import { appStore } from '../shell/appStore';
import { chooseSavePath, folderOf, writeFile } from './toolFiles';

export type PageChoice = 'current' | 'all' | 'custom';
export type ImageFormat = 'png' | 'jpg';

export interface ExportProgress {
  /** Pages started so far. */
  current: number;
  total: number;
}

export interface ImageFormatSpec {
  label: string;
  mime: string;
  /** Encoder quality; only JPEG reads it. */
  quality?: number;
  extension: string;
  filterName: string;
}

export const IMAGE_FORMATS: Record<ImageFormat, ImageFormatSpec> = {
  png: { label: 'PNG', mime: 'image/png', extension: 'png', filterName: 'PNG' },
  jpg: { label: 'JPG', mime: 'image/jpeg', quality: 0.92, extension: 'jpg', filterName: 'JPG' },
};

/** Dots per inch with the key of the button's second line; the drawing scale is dpi / 72. */
export const RESOLUTIONS = [
  { dpi: 72, key: 'exportImagesTool.screen' },
  { dpi: 150, key: 'exportImagesTool.print' },
  { dpi: 300, key: 'exportImagesTool.high' },
] as const;

export type Resolution = (typeof RESOLUTIONS)[number]['dpi'];

/**
 * The pages of a typed list such as "1-5, 8, 10-12", in the order typed and with repeats. A range adds
 * each number from its start up to its end that lies within 1..numPages; a lone number is added when it
 * does. Empty fields read as 0 and text that is no number adds nothing. Fractions pass (pdf.js refuses
 * them later), so a range starting at 1.5 adds 1.5, 2.5, ...
 */
export function parsePageList(text: string, numPages: number): number[] {
  const pages: number[] = [];
  for (const raw of text.split(',')) {
    const part = raw.trim();
    if (part.includes('-')) {
      const [a, b] = part.split('-').map(Number);
      // Start at the first step that reaches page 1 and stop at the last page, so a range such as
      // 1-1000000000 costs no more than the document's own pages.
      const end = Math.min(b, numPages);
      for (let n = a + Math.max(0, Math.ceil(1 - a)); n <= end; n++) pages.push(n);
    } else {
      const n = Number(part);
      if (n >= 1 && n <= numPages) pages.push(n);
    }
  }
  return pages;
}

export function pagesToExport(
  choice: PageChoice,
  tab: { currentPage: number; numPages: number },
  customText: string,
): number[] {
  switch (choice) {
    case 'current':
      return [tab.currentPage];
    case 'all':
      return Array.from({ length: tab.numPages }, (_, i) => i + 1);
    case 'custom':
      return parsePageList(customText, tab.numPages);
  }
}

export function imageFileName(page: number, format: ImageFormat): string {
  return `page_${page}.${IMAGE_FORMATS[format].extension}`;
}

/** One document opened for drawing pages into encoded images. */
export interface PageImages {
  /** Draws the page (1-based) and answers the encoded image's bytes. */
  render(pageNumber: number): Promise<Uint8Array>;
  /** Releases the document. */
  destroy(): Promise<void> | void;
}

export type OpenPageImages = (data: Uint8Array, scale: number, format: ImageFormat) => Promise<PageImages>;

export interface ExportRequest {
  data: Uint8Array;
  pages: number[];
  format: ImageFormat;
  dpi: Resolution;
}

/**
 * Draws and writes the pages one after another, each write finished before the next page is drawn. One
 * page: drawn first, then its path is asked. Several: the path of the first is asked first and the others
 * go beside it as "page_N.ext"; a cancelled dialog then writes nothing and leaves the dialog open. At the
 * end the dialog and the tools panel close, but only while the export dialog is still the open tool.
 * Any failure rejects; files written so far stay.
 */
export async function exportImages(
  { data, pages, format, dpi }: ExportRequest,
  onProgress: (progress: ExportProgress) => void,
  openImages: OpenPageImages,
): Promise<void> {
  if (pages.length === 0) return;
  const total = pages.length;
  onProgress({ current: 0, total });
  const spec = IMAGE_FORMATS[format];
  const filter = { name: spec.filterName, extensions: [spec.extension] };
  const images = await openImages(data, dpi / 72, format);
  try {
    if (total === 1) {
      const bytes = await images.render(pages[0]);
      const path = await chooseSavePath(filter, imageFileName(pages[0], format));
      if (path !== null) await writeFile(path, bytes);
    } else {
      const path = await chooseSavePath(filter, imageFileName(pages[0], format));
      if (path === null) return;
      const folder = folderOf(path);
      for (let i = 0; i < total; i++) {
        onProgress({ current: i + 1, total });
        const bytes = await images.render(pages[i]);
        await writeFile(i === 0 ? path : folder + imageFileName(pages[i], format), bytes);
      }
    }
  } finally {
    await images.destroy();
  }
  const { activeTool, setActiveTool, setToolsOpen } = appStore.getState();
  if (activeTool === 'export-images') {
    setActiveTool(null);
    setToolsOpen(false);
  }
}
