import { beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => {
  class PDFWorker {
    destroyed = false;
    destroy = vi.fn(() => {
      this.destroyed = true;
    });
  }
  return { PDFWorker, getDocument: vi.fn(), workerOptions: { workerSrc: '' } };
});
vi.mock('pdfjs-dist', () => ({ GlobalWorkerOptions: fake.workerOptions, PDFWorker: fake.PDFWorker, getDocument: fake.getDocument }));

const { prepareDocumentWorker, takeDocumentWorker } = await import('./documentWorker');
const { openDocument } = await import('./sharedDocument');

type Worker = InstanceType<typeof fake.PDFWorker>;
const workerOf = (call: number) => (fake.getDocument.mock.calls[call] as unknown as [{ worker?: Worker }])[0].worker;

/** A loading task whose document opens (or fails) and whose destroy answers when `answer` is called. */
function task(opens = true) {
  let answer!: () => void;
  const destroyed = new Promise<void>((r) => (answer = r));
  return {
    promise: opens ? Promise.resolve({ numPages: 1 }) : Promise.reject(new Error('bad bytes')),
    destroy: vi.fn(() => destroyed),
    answer: () => answer(),
  };
}
const taskOf = (call: number) => fake.getDocument.mock.results[call].value as ReturnType<typeof task>;
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  fake.getDocument.mockReset();
  fake.getDocument.mockImplementation(() => task());
  takeDocumentWorker().destroy();
});

describe('the worker script', () => {
  it('is set before the first worker starts, to the embedded worker script, and only once', () => {
    fake.workerOptions.workerSrc = '';
    const { workerSrc } = fake.workerOptions;
    expect(workerSrc).toBe('');
    prepareDocumentWorker();
    const set = fake.workerOptions.workerSrc;
    expect(set).toMatch(/^[a-z]+:\/\/.*documentWorkerEntry/);
    fake.workerOptions.workerSrc = 'http://elsewhere/worker.mjs';
    takeDocumentWorker().destroy();
    expect(fake.workerOptions.workerSrc).toBe('http://elsewhere/worker.mjs');
  });
});

describe('the worker started ahead', () => {
  it('goes to the next document and, once that document is gone, to the one after', async () => {
    prepareDocumentWorker();
    prepareDocumentWorker();
    const first = openDocument(new Uint8Array([1]));
    const worker = workerOf(0);
    expect(worker).toBeInstanceOf(fake.PDFWorker);

    // While it serves a document, the next opening starts one of its own.
    const second = openDocument(new Uint8Array([2]));
    expect(workerOf(1)).toBeInstanceOf(fake.PDFWorker);
    expect(workerOf(1)).not.toBe(worker);

    await first.promise;
    first.release();
    await settle();
    expect(worker!.destroy).not.toHaveBeenCalled();
    // Not before the document has let go of it.
    openDocument(new Uint8Array([3]));
    expect(workerOf(2)).not.toBe(worker);
    taskOf(0).answer();
    await settle();
    openDocument(new Uint8Array([4]));
    expect(workerOf(3)).toBe(worker);
    expect(worker!.destroy).not.toHaveBeenCalled();
    second.release();
  });

  it('is destroyed when one waits already, when its document never opened, or when it does not let go in time', async () => {
    prepareDocumentWorker();
    const kept = openDocument(new Uint8Array([1]));
    const keptWorker = workerOf(0)!;
    await kept.promise;
    prepareDocumentWorker();
    kept.release();
    taskOf(0).answer();
    await settle();
    expect(keptWorker.destroy).toHaveBeenCalledTimes(1);

    fake.getDocument.mockImplementationOnce(() => task(false));
    const failed = openDocument(new Uint8Array([2]));
    const failedWorker = workerOf(1)!;
    await failed.promise.catch(() => {});
    failed.release();
    taskOf(1).answer();
    await settle();
    expect(failedWorker.destroy).toHaveBeenCalledTimes(1);

    vi.useFakeTimers();
    try {
      prepareDocumentWorker();
      const stuck = openDocument(new Uint8Array([3]));
      const stuckWorker = workerOf(2)!;
      await stuck.promise;
      stuck.release();
      await vi.advanceTimersByTimeAsync(4999);
      expect(stuckWorker.destroy).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(stuckWorker.destroy).toHaveBeenCalledTimes(1);
      // A late answer does not bring it back.
      taskOf(2).answer();
      await vi.advanceTimersByTimeAsync(0);
      expect(takeDocumentWorker()).not.toBe(stuckWorker);
    } finally {
      vi.useRealTimers();
    }
  });
});
