import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { THUMBNAIL_PATIENCE_MS, mayDrawThumbnail, setPagesWaiting, whenNoPageWaits } from './pagesWaiting';

describe('when the thumbnail column may draw', () => {
  it.each([
    ['no page of the view waits', 0, 0, true],
    ['a page of the view waits', 1, 0, false],
    ['several wait, a while', 4, THUMBNAIL_PATIENCE_MS - 1, false],
    ['pages wait past the patience', 2, THUMBNAIL_PATIENCE_MS, true],
  ])('%s', (_label, waiting, waited, may) => {
    expect(mayDrawThumbnail(waiting, waited)).toBe(may);
  });
});

describe('waiting for a turn', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    setPagesWaiting(0);
    vi.useRealTimers();
  });

  const settled = (p: Promise<void>) => {
    let done = false;
    void p.then(() => (done = true));
    return () => done;
  };

  it('comes at once while no page waits, and once the last waiting page is drawn otherwise', async () => {
    await expect(whenNoPageWaits()).resolves.toBeUndefined();

    setPagesWaiting(2);
    const turn = settled(whenNoPageWaits());
    setPagesWaiting(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(turn()).toBe(false);
    setPagesWaiting(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(turn()).toBe(true);
  });

  it('comes after the patience when a page never ends', async () => {
    setPagesWaiting(1);
    const turn = settled(whenNoPageWaits());
    await vi.advanceTimersByTimeAsync(THUMBNAIL_PATIENCE_MS - 1);
    expect(turn()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(turn()).toBe(true);
  });
});
