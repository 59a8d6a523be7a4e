import { describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => {
  class PDFWorker {
    destroyed = false;
    destroy = vi.fn(() => {
      this.destroyed = true;
    });
  }
  return { PDFWorker, getDocument: vi.fn(() => ({ promise: Promise.resolve({}), destroy: vi.fn(() => Promise.resolve()) })) };
});
vi.mock('pdfjs-dist', () => ({ PDFWorker: fake.PDFWorker, getDocument: fake.getDocument }));

const { prepareDocumentWorker } = await import('./documentWorker');
const { openDocument } = await import('./sharedDocument');
const { holdUntilDrawn } = await import('./firstDrawing');

type Worker = InstanceType<typeof fake.PDFWorker>;
const workerOf = (call: number) => (fake.getDocument.mock.calls[call] as unknown as [{ worker?: Worker }])[0].worker;

describe('the worker started ahead', () => {
  it('goes to the next document, is destroyed after it, and the next one starts after its first drawing', async () => {
    prepareDocumentWorker();
    prepareDocumentWorker();
    const release = holdUntilDrawn();
    const hold = openDocument(new Uint8Array([1]));
    const first = workerOf(0);
    expect(first).toBeInstanceOf(fake.PDFWorker);

    // Nothing is started beside the document's first drawing: the next opening starts its own.
    openDocument(new Uint8Array([2])).release();
    expect(workerOf(1)).toBeUndefined();
    release();
    openDocument(new Uint8Array([3]));
    const next = workerOf(2);
    expect(next).toBeInstanceOf(fake.PDFWorker);
    expect(next).not.toBe(first);

    hold.release();
    expect(first!.destroy).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(first!.destroy).toHaveBeenCalledTimes(1));
    expect(next!.destroy).not.toHaveBeenCalled();
  });
});
