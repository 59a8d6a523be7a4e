import { describe, expect, it } from 'vitest';
import { DrawingTurns, nextSlice, type SlicedTask } from './drawingTurns';

describe('the drawing whose slice runs next', () => {
  const order = new Map([
    [6, 0],
    [7, 1],
    [5, 2],
  ]);
  const rank = (n: number) => order.get(n) ?? Infinity;
  it.each([
    ['the page ranked first', [5, 6, 7], 6],
    ['the next in rank when the first is not waiting', [5, 7], 7],
    ['a ranked page before one that left the order', [9, 5], 5],
    ['the lowest page among those that left the order', [12, 9], 9],
    ['none when none waits', [], null],
  ])('is %s', (_label, waiting, next) => {
    expect(nextSlice(waiting, rank)).toBe(next);
  });
});

/** Animation frames run by hand; a task's slice is let go by calling `next`, which logs its page. */
function setUp(order: number[]) {
  let frames: Array<() => void> = [];
  const rank = (n: number) => {
    const i = order.indexOf(n);
    return i < 0 ? Infinity : i;
  };
  const turns = new DrawingTurns(rank, (callback) => frames.push(callback));
  const slices: number[] = [];
  const tasks = new Map<number, SlicedTask>();
  const start = (pageNum: number) => {
    const task = { onContinue: null } as unknown as SlicedTask;
    tasks.set(pageNum, task);
    return turns.take(pageNum, task);
  };
  /** Page n's drawing asks to run its next slice, as pdf.js does after each slice. */
  const ask = (pageNum: number) => tasks.get(pageNum)?.onContinue((() => slices.push(pageNum)) as never);
  const frame = () => {
    const run = frames;
    frames = [];
    for (const callback of run) callback();
  };
  return { turns, start, ask, frame, slices, order };
}

describe('drawings taking turns', () => {
  it('runs one slice a frame, the best ranked waiting drawing first', () => {
    const t = setUp([6, 7, 5]);
    for (const n of [5, 6, 7]) t.start(n);
    for (const n of [5, 6, 7]) t.ask(n);
    expect(t.slices).toEqual([]);
    t.frame();
    expect(t.slices).toEqual([6]);
    // Page 6 ran its slice and asks again: it stays ahead of the others.
    t.ask(6);
    t.frame();
    expect(t.slices).toEqual([6, 6]);
    t.frame();
    t.frame();
    expect(t.slices).toEqual([6, 6, 7, 5]);
    expect(t.turns.size).toBe(0);
  });

  it('follows a new order from the next turn on', () => {
    const t = setUp([6, 7]);
    for (const n of [6, 7]) t.start(n);
    t.ask(6);
    t.ask(7);
    t.order.splice(0, 2, 7, 6);
    t.frame();
    expect(t.slices).toEqual([7]);
  });

  it('drops the waiting slice of a drawing that ended, and lets a later one through at once', () => {
    const t = setUp([6, 7]);
    const end6 = t.start(6);
    t.start(7);
    t.ask(6);
    t.ask(7);
    end6();
    t.frame();
    expect(t.slices).toEqual([7]);
    t.ask(6);
    expect(t.slices).toEqual([7, 6]);
    expect(t.turns.size).toBe(0);
  });
});
