// Small PDFs made on the spot for the end-to-end tests.
import { writeFileSync } from 'node:fs';
import { PDFDocument, StandardFonts, degrees } from 'pdf-lib';

/** Writes a document of `pages` pages ("Page N" on each) and answers its path. */
export async function writePdf(file, { pages = 1, width = 612, height = 792, rotate = 0 } = {}) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) {
    const page = doc.addPage([width, height]);
    page.drawText(`Page ${i}`, { x: 72, y: height - 96, size: 24, font });
    if (rotate) page.setRotation(degrees(rotate));
  }
  writeFileSync(file, await doc.save());
  return file;
}
