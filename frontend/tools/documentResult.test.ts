import { describe, expect, it } from 'vitest';
import { PDFDocument } from 'pdf-lib';
import { documentInOrder, pageCountOf } from './documentResult';

async function pagesPdf(count: number): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  for (let i = 1; i <= count; i++) doc.addPage([200 + i, 300]);
  return doc.save();
}

describe('the page manager result', () => {
  it.each([[[1, 4, 5]], [[3, 1, 2, 4, 5]], [[2, 2]], [[]]])('counts %j as pdf-lib reads the result back', async (order) => {
    const result = await documentInOrder(await pagesPdf(5), order);
    expect(result.numPages).toBe(await pageCountOf(result.data));
    const widths = (await PDFDocument.load(result.data)).getPages().map((p) => p.getWidth() - 200);
    if (order.length > 0) expect(widths).toEqual(order);
  });
});
