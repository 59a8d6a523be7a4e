import type { PDFDocumentProxy } from 'pdfjs-dist';
import { whenNoPageWaits } from './pagesWaiting';
import type { DocumentHold } from './sharedDocument';

/** Pages past this keep their numbered placeholders: a long document would cost too much memory. */
export const THUMBNAIL_PAGE_LIMIT = 200;
export const THUMBNAIL_SCALE = 0.3;
export const THUMBNAIL_QUALITY = 0.6;
/**
 * Thumbnails drawn between two cleanups of the document, and one more when the run ends: the run's pages
 * are drawn once, but pdf.js's worker keeps what it made for them (fonts, images, parsed pages) until the
 * document is cleaned up, which the viewer alone would ask for only once the reader moves on.
 */
export const THUMBNAIL_CLEANUP_PAGES = 30;

/**
 * Draws the first pages small, one after another, and answers them as JPEG data URLs, entry i
 * holding page i + 1. Answers null as soon as `isStale` turns true: an abandoned run shows nothing.
 * Each page is drawn through the hold, and a cleanup the viewer asked for goes ahead of the next page:
 * drawing back to back, the run would otherwise keep the document busy for all of its pages. Each page
 * also waits its turn (`nextTurn`): until no page of the view waits for its drawing.
 */
export async function renderThumbnails(
  pdf: Pick<PDFDocumentProxy, 'getPage'>,
  hold: Pick<DocumentHold, 'draw' | 'cleanUp'>,
  numPages: number,
  isStale: () => boolean,
  nextTurn: () => Promise<void> = whenNoPageWaits,
): Promise<string[] | null> {
  const images: string[] = [];
  const count = Math.min(numPages, THUMBNAIL_PAGE_LIMIT);
  // One canvas for the run, sized anew for every page: each page gets a fresh white surface of its own
  // size, without two hundred canvases for the collector to find.
  const canvas = document.createElement('canvas');
  // Drawn and read back on the CPU: a canvas of the web view's graphics memory would only add a copy.
  const context = canvas.getContext('2d', { willReadFrequently: true });
  try {
    for (let pageNum = 1; pageNum <= count; pageNum++) {
      await nextTurn();
      if (isStale()) return null;
      if (!context) throw new Error('no 2-D context for a thumbnail canvas');
      const drawn = await hold.draw(async () => {
        // A cleanup may have gone first, and the run been abandoned meanwhile.
        if (isStale()) return false;
        const page = await pdf.getPage(pageNum);
        // The page's own rotation only; the tab's view rotation does not apply to thumbnails.
        const viewport = page.getViewport({ scale: THUMBNAIL_SCALE });
        canvas.width = Math.floor(viewport.width);
        canvas.height = Math.floor(viewport.height);
        await page.render({ canvasContext: context, canvas, viewport }).promise;
        images.push(canvas.toDataURL('image/jpeg', THUMBNAIL_QUALITY));
        // Each page is drawn once: its decoded images and operator list go now rather than with the
        // document at the end of the run (a scanned page's image alone is some 30 MB decoded).
        page.cleanup();
        return true;
      }, true);
      if (!drawn) return null;
      if (pageNum % THUMBNAIL_CLEANUP_PAGES === 0 || pageNum === count) hold.cleanUp();
    }
    return isStale() ? null : images;
  } finally {
    // The pixels go now rather than when the collector finds the canvas.
    canvas.width = 0;
    canvas.height = 0;
  }
}
