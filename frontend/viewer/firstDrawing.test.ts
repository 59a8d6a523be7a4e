import { describe, expect, it, vi } from 'vitest';
import { afterFirstDrawing, holdUntilDrawn } from './firstDrawing';

describe('waiting for the first drawing', () => {
  it('starts at once while nothing is held', () => {
    const start = vi.fn();
    afterFirstDrawing(start);
    expect(start).toHaveBeenCalledTimes(1);
  });

  it('starts the waiting calls when the newest hold is let go, not an older one', () => {
    const older = holdUntilDrawn();
    const first = vi.fn();
    afterFirstDrawing(first);
    const newer = holdUntilDrawn();
    const second = vi.fn();
    afterFirstDrawing(second);

    older();
    expect(first).not.toHaveBeenCalled();
    newer();
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
    newer();
    expect(first).toHaveBeenCalledTimes(1);
  });

  it('never starts a withdrawn call', () => {
    const release = holdUntilDrawn();
    const start = vi.fn();
    const withdraw = afterFirstDrawing(start);
    withdraw();
    release();
    expect(start).not.toHaveBeenCalled();
  });
});
