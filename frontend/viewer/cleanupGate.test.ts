import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLEANUP_PATIENCE_MS, CleanupGate } from './cleanupGate';

/** A promise the test settles. */
function deferred<T = void>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** A drawing that runs until the test ends it, noting when it started. */
function drawing(log: string[], name: string) {
  const end = deferred();
  return {
    end: end.resolve,
    run: () => {
      log.push(`${name} starts`);
      return end.promise.then(() => log.push(`${name} ends`));
    },
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

let log: string[];
let cleanups: Array<ReturnType<typeof deferred<void>>>;
let gate: CleanupGate;

beforeEach(() => {
  vi.useFakeTimers();
  log = [];
  cleanups = [];
  gate = new CleanupGate(() => {
    log.push('cleanup');
    const done = deferred<void>();
    cleanups.push(done);
    return done.promise;
  });
});

afterEach(() => {
  gate.close();
  vi.useRealTimers();
});

describe('CleanupGate', () => {
  it('cleans up once, after the drawings of every holder end, and lets the yielding one go after it', async () => {
    const viewer = drawing(log, 'viewer');
    const thumbnail = drawing(log, 'thumbnail 1');
    const viewerDone = gate.draw(viewer.run);
    const thumbnailDone = gate.draw(thumbnail.run, true);
    gate.cleanUp();
    gate.cleanUp();
    await settle();
    // The run's next page waits for the cleanup; the viewer draws at once.
    const next = drawing(log, 'thumbnail 2');
    const nextDone = gate.draw(next.run, true);
    const eager = drawing(log, 'viewer again');
    void gate.draw(eager.run);
    await settle();
    expect(log).toEqual(['viewer starts', 'thumbnail 1 starts', 'viewer again starts']);

    viewer.end();
    thumbnail.end();
    await Promise.all([viewerDone, thumbnailDone]);
    await settle();
    expect(log).not.toContain('cleanup');
    eager.end();
    await settle();
    expect(log.slice(-2)).toEqual(['viewer again ends', 'cleanup']);

    // No drawing starts under a cleanup under way, the eager kind neither.
    const late = drawing(log, 'viewer late');
    void gate.draw(late.run);
    await settle();
    expect(log.at(-1)).toBe('cleanup');
    cleanups[0].resolve();
    await settle();
    expect(log.slice(-2).sort()).toEqual(['thumbnail 2 starts', 'viewer late starts']);
    next.end();
    await nextDone;
    expect(log.filter((l) => l === 'cleanup')).toHaveLength(1);
  });

  it('draws without waiting when no cleanup is asked for, and cleans up at once when nothing draws', async () => {
    const first = drawing(log, 'page');
    const done = gate.draw(first.run, true);
    expect(log).toEqual(['page starts']);
    first.end();
    await done;
    await expect(gate.draw(() => Promise.resolve('drawn'), true)).resolves.toBe('drawn');
    gate.cleanUp();
    await settle();
    expect(log.at(-1)).toBe('cleanup');
  });

  it('passes on an error of a drawing and still cleans up after it', async () => {
    gate.cleanUp();
    await settle();
    cleanups[0].resolve();
    await settle();
    const failing = gate.draw(() => Promise.reject(new Error('bad page')));
    gate.cleanUp();
    await expect(failing).rejects.toThrow('bad page');
    await settle();
    expect(log).toEqual(['cleanup', 'cleanup']);
  });

  it('keeps a hung drawing from holding back the other holder for good, and never cleans up under it', async () => {
    const hung = drawing(log, 'viewer hung');
    void gate.draw(hung.run);
    gate.cleanUp();
    const pages = [1, 2, 3].map((n) => drawing(log, `thumbnail ${n}`));
    const first = gate.draw(pages[0].run, true);
    await vi.advanceTimersByTimeAsync(CLEANUP_PATIENCE_MS - 1);
    expect(log).toEqual(['viewer hung starts']);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(['viewer hung starts', 'thumbnail 1 starts']);
    // The run goes on page after page without waiting again for the same cleanup.
    pages[0].end();
    await first;
    void gate.draw(pages[1].run, true);
    await settle();
    expect(log.at(-1)).toBe('thumbnail 2 starts');
    pages[1].end();
    await settle();
    expect(log).not.toContain('cleanup');

    hung.end();
    await settle();
    expect(log.at(-1)).toBe('cleanup');
  });

  it('lets the drawings go when a cleanup never answers, or when the document is gone', async () => {
    gate.cleanUp();
    await settle();
    const after = drawing(log, 'viewer');
    void gate.draw(after.run);
    await vi.advanceTimersByTimeAsync(CLEANUP_PATIENCE_MS - 1);
    expect(log).toEqual(['cleanup']);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(['cleanup', 'viewer starts']);

    const other = new CleanupGate(() => new Promise(() => {}));
    const held = drawing(log, 'held');
    void other.draw(held.run);
    other.cleanUp();
    const waiting = drawing(log, 'waiting');
    void other.draw(waiting.run, true);
    await settle();
    other.close();
    await settle();
    expect(log.at(-1)).toBe('waiting starts');
  });
});
