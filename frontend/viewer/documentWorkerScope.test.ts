import { describe, expect, it } from 'vitest';
import { dropUnreadableDecompression } from './documentWorkerScope';

class Decompressor {}

/** A scope with a decompressor, whose streams can be read with for-await or not. */
function scope(iterable: boolean): typeof globalThis {
  class Stream {}
  if (iterable) Object.defineProperty(Stream.prototype, Symbol.asyncIterator, { value: () => undefined });
  return { ReadableStream: Stream, DecompressionStream: Decompressor } as unknown as typeof globalThis;
}

describe('the worker scope', () => {
  it.each([
    ['streams that cannot be read with for-await', false, false],
    ['streams that can', true, true],
  ])('with %s keeps the decompressor: %s', (_, iterable, kept) => {
    const s = scope(iterable);
    dropUnreadableDecompression(s);
    expect('DecompressionStream' in s).toBe(kept);
  });

  it('leaves a scope without a decompressor as it is', () => {
    const s = { ReadableStream: class {} } as unknown as typeof globalThis;
    dropUnreadableDecompression(s);
    expect(Object.keys(s)).toEqual(['ReadableStream']);
  });
});
