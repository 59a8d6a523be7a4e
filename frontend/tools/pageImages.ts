// Pages drawn with pdf.js from the document's own bytes, not from the screen: the tab's zoom, view
// rotation and annotations play no part. The worker source is set where the viewer's module loads.
import { IMAGE_FORMATS, type OpenPageImages } from './exportPages';

function encodeCanvas(canvas: HTMLCanvasElement, mime: string, quality?: number): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => {
        if (!blob) {
          reject(new Error(`Could not encode a ${canvas.width} × ${canvas.height} page image as ${mime}`));
          return;
        }
        blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), reject);
      },
      mime,
      quality,
    );
  });
}

export const openPageImages: OpenPageImages = async (data, scale, format) => {
  // Loaded on first use: pdf.js needs browser globals that the page's module graph need not have at load.
  const { getDocument } = await import('pdfjs-dist');
  (await import('../viewer/documentWorker')).setUpDocumentWorker();
  // pdf.js takes over the buffer it is given, so it gets a copy and the tab keeps its bytes.
  const task = getDocument({ data: data.slice() });
  let doc;
  try {
    doc = await task.promise;
  } catch (e) {
    void task.destroy();
    throw e;
  }
  const { mime, quality } = IMAGE_FORMATS[format];
  return {
    async render(pageNumber) {
      const page = await doc.getPage(pageNumber);
      // Scale only, so the page's own rotation applies.
      const viewport = page.getViewport({ scale });
      const canvas = document.createElement('canvas');
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      try {
        const context = canvas.getContext('2d');
        if (!context) throw new Error(`No drawing surface for a ${canvas.width} × ${canvas.height} page image`);
        await page.render({ canvasContext: context, viewport, canvas }).promise;
        return await encodeCanvas(canvas, mime, quality);
      } finally {
        // Give the pixels back now rather than whenever the canvas is collected: one canvas at a time.
        canvas.width = 0;
        canvas.height = 0;
        page.cleanup();
      }
    },
    destroy: () => task.destroy(),
  };
};
