import { beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({
  getDocument: vi.fn(),
  PDFWorker: class {
    destroyed = false;
    destroy() {
      this.destroyed = true;
    }
  },
}));
vi.mock('pdfjs-dist', () => ({ GlobalWorkerOptions: { workerSrc: '' }, getDocument: fake.getDocument, PDFWorker: fake.PDFWorker }));

const { holdDocument, openDocument } = await import('./sharedDocument');

function task() {
  return { promise: Promise.resolve({ numPages: 1 }), destroy: vi.fn(() => Promise.resolve()) };
}

beforeEach(() => {
  fake.getDocument.mockReset();
  fake.getDocument.mockImplementation(task);
});

describe('holdDocument', () => {
  it('opens the bytes once for every hold, from a copy, and releases them with the last hold', async () => {
    const data = new Uint8Array([1, 2, 3]);
    const viewer = openDocument(data);
    const thumbnails = holdDocument(data);

    expect(fake.getDocument).toHaveBeenCalledTimes(1);
    const { data: given } = fake.getDocument.mock.calls[0][0] as { data: Uint8Array };
    expect(given).not.toBe(data);
    expect([...given]).toEqual([1, 2, 3]);
    expect(await thumbnails.promise).toBe(await viewer.promise);

    const opened = fake.getDocument.mock.results[0].value as ReturnType<typeof task>;
    thumbnails.release();
    thumbnails.release();
    expect(opened.destroy).not.toHaveBeenCalled();
    viewer.release();
    expect(opened.destroy).toHaveBeenCalledTimes(1);

    // Nobody holds the old document any more: the next hold opens the bytes again.
    holdDocument(data);
    expect(fake.getDocument).toHaveBeenCalledTimes(2);
  });

  it('opens anew for each load of the viewer, sharing the newest and keeping the older for its holder', () => {
    const data = new Uint8Array([4]);
    const older = openDocument(data);
    const newer = openDocument(data);
    expect(fake.getDocument).toHaveBeenCalledTimes(2);
    const [first, second] = fake.getDocument.mock.results.map((r) => r.value as ReturnType<typeof task>);
    expect(holdDocument(data).promise).toBe(second.promise);

    older.release();
    expect(first.destroy).toHaveBeenCalled();
    expect(second.destroy).not.toHaveBeenCalled();
    newer.release();
    expect(holdDocument(data).promise).toBe(second.promise);
  });

  it('cleans the document up for either holder only once no drawing of the other runs either', async () => {
    const cleanup = vi.fn(() => Promise.resolve());
    fake.getDocument.mockImplementation(() => ({ ...task(), promise: Promise.resolve({ numPages: 1, cleanup }) }));
    const data = new Uint8Array([5]);
    const viewer = openDocument(data);
    const thumbnails = holdDocument(data);
    let finish!: () => void;
    const drawn = thumbnails.draw(() => new Promise<void>((r) => (finish = r)), true);
    viewer.cleanUp();
    await viewer.draw(() => Promise.resolve());
    await new Promise((r) => setTimeout(r, 0));
    expect(cleanup).not.toHaveBeenCalled();
    finish();
    await drawn;
    await vi.waitFor(() => expect(cleanup).toHaveBeenCalledTimes(1));
    viewer.release();
    thumbnails.release();
  });

  it('keeps other bytes apart, even when they are equal', () => {
    const a = holdDocument(new Uint8Array([1]));
    const b = holdDocument(new Uint8Array([1]));
    expect(fake.getDocument).toHaveBeenCalledTimes(2);
    a.release();
    const [first, second] = fake.getDocument.mock.results.map((r) => r.value as ReturnType<typeof task>);
    expect(first.destroy).toHaveBeenCalled();
    expect(second.destroy).not.toHaveBeenCalled();
    b.release();
  });
});
