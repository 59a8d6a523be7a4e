// A tool's new document as the tab receives it: its bytes and its page count.
import { PDFDocument } from 'pdf-lib';
import { copyPagesInOrder } from './pdfOperations';

/** The page count of new document bytes, as pdf-lib reads them. */
export async function pageCountOf(data: Uint8Array): Promise<number> {
  return (await PDFDocument.load(data)).getPageCount();
}

/**
 * The page manager's result: the pages of `order` (1-based page numbers of `data`) in that order, and
 * its page count. The count is known without reading the result again: one page per entry, or the one
 * blank page pdf-lib saves into a document without pages. Reading a 2,000-page result back cost a
 * quarter of the whole apply.
 */
export async function documentInOrder(data: Uint8Array, order: readonly number[]): Promise<{ data: Uint8Array; numPages: number }> {
  const result = await copyPagesInOrder(
    data,
    order.map((page) => page - 1),
  );
  return { data: result, numPages: Math.max(order.length, 1) };
}
