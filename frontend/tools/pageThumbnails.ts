// Every page of a document drawn small for the page manager's grid, with pdf.js.

let pdfJs: Promise<typeof import('pdfjs-dist')> | undefined;

// Loaded on first use, once: pdf.js asks for browser features (DOMMatrix) as soon as it loads, and the
// root that imports this dialog is also rendered where they are missing.
const loadPdfJs = () => (pdfJs ??= import('pdfjs-dist'));

export const PAGE_THUMBNAIL_SCALE = 0.25;
export const PAGE_THUMBNAIL_QUALITY = 0.5;

// Pages drawn side by side: while the page thread paints one page, the worker reads the next ones' content.
// Three keep both busy (200 text pages: 7.8 s one at a time, 4.7–5.5 s three at a time) with no more than
// three canvases alive.
const PAGES_IN_FLIGHT = 3;

/**
 * Draws pages 1 to the document's count and answers them as JPEG data URLs (entry k is page k + 1). Answers
 * null once `isStale` turns true, so an overtaken run stops early and shows nothing.
 */
export async function drawPageThumbnails(data: Uint8Array, isStale: () => boolean): Promise<string[] | null> {
  const { getDocument } = await loadPdfJs();
  const { returnDocumentWorker, takeDocumentWorker } = await import('../viewer/documentWorker');
  // The worker waiting for the next document rather than a new one: starting one (fetching and compiling
  // its script) fell on the frames of the dialog's opening. It waits for the next document afterwards.
  const worker = takeDocumentWorker();
  // pdf.js takes over the buffer it is given; the caller's bytes (often the tab's) must stay whole.
  // Glyphs are drawn from their outlines rather than through fonts added to the page: every font pdf.js
  // adds or removes makes the web view restyle the whole page, grid and viewer included, and at the end of a
  // 2,000-page run that was a 250 ms frame. The thumbnails come out the same.
  const task = getDocument({ data: data.slice(), worker, disableFontFace: true });
  let loaded = false;
  try {
    const pdf = await task.promise;
    loaded = true;
    const images: string[] = new Array<string>(pdf.numPages);
    let next = 1;
    let stopped = false;
    const drawOne = async (pageNum: number) => {
      const page = await pdf.getPage(pageNum);
      const viewport = page.getViewport({ scale: PAGE_THUMBNAIL_SCALE });
      const canvas = document.createElement('canvas');
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      const context = canvas.getContext('2d');
      if (!context) throw new Error('no 2-D context for a page thumbnail');
      await page.render({ canvasContext: context, viewport, canvas }).promise;
      images[pageNum - 1] = canvas.toDataURL('image/jpeg', PAGE_THUMBNAIL_QUALITY);
      // The image is kept as text; the canvas's pixels can go now rather than at the next collection.
      canvas.width = 0;
      canvas.height = 0;
      page.cleanup();
    };
    const lane = async () => {
      while (!stopped && next <= pdf.numPages) {
        if (isStale()) {
          stopped = true;
          return;
        }
        await drawOne(next++);
      }
    };
    try {
      await Promise.all(Array.from({ length: Math.min(PAGES_IN_FLIGHT, pdf.numPages) }, lane));
    } catch (error) {
      stopped = true; // the other lanes take no further page
      throw error;
    }
    return stopped || isStale() ? null : images;
  } finally {
    await task.destroy();
    // One whose load failed may still hold that document: it goes.
    if (loaded) returnDocumentWorker(worker);
    else worker.destroy();
  }
}
