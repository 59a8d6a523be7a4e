import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SCROLL_REST_MS, THUMBNAIL_PATIENCE_MS, mayDrawThumbnail, noteViewScrolled, setPagesWaiting, whenNoPageWaits } from './pagesWaiting';

describe('when the thumbnail column may draw', () => {
  it.each([
    ['no page of the view waits', 0, 0, true],
    ['a page of the view waits', 1, 0, false],
    ['several wait, the last drawn a while ago', 4, THUMBNAIL_PATIENCE_MS - 1, false],
    ['pages wait, none drawn within the patience', 2, THUMBNAIL_PATIENCE_MS, true],
  ])('%s', (_label, waiting, waited, may) => {
    expect(mayDrawThumbnail(waiting, waited)).toBe(may);
  });
});

describe('waiting for a turn', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(async () => {
    setPagesWaiting(0);
    await vi.advanceTimersByTimeAsync(SCROLL_REST_MS);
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

  it('waits on while the pages of the view keep being drawn, as for a reader who scrolls on', async () => {
    setPagesWaiting(2);
    const turn = settled(whenNoPageWaits());
    // A page is drawn, the next one starts, every two seconds: longer than the patience in all.
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(THUMBNAIL_PATIENCE_MS - 1000);
      setPagesWaiting(1);
      setPagesWaiting(2);
    }
    expect(turn()).toBe(false);
    await vi.advanceTimersByTimeAsync(THUMBNAIL_PATIENCE_MS);
    expect(turn()).toBe(true);
  });

  it('waits while the view moves, until it has been at rest a while', async () => {
    noteViewScrolled();
    const turn = settled(whenNoPageWaits());
    for (let i = 0; i < 10; i++) {
      await vi.advanceTimersByTimeAsync(SCROLL_REST_MS / 2);
      noteViewScrolled();
    }
    expect(turn()).toBe(false);
    await vi.advanceTimersByTimeAsync(SCROLL_REST_MS - 1);
    expect(turn()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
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
