/**
 * pdf.js's worker inflates a compressed stream with the scope's `DecompressionStream` when there is one,
 * and reads what comes out with `for await`. This web view's ReadableStream cannot be read that way, so
 * every attempt failed, fell back to pdf.js's own inflate, and left its decompressor behind: holding the
 * stream's bytes and waiting for a reader for as long as the worker lived, two for every page drawn.
 * Where the streams cannot be read so, the worker goes without the decompressor and pdf.js inflates
 * every stream itself at once, as it did in effect before.
 */
export function dropUnreadableDecompression(scope: typeof globalThis): void {
  if (!('DecompressionStream' in scope)) return;
  if (typeof scope.ReadableStream === 'function' && Symbol.asyncIterator in scope.ReadableStream.prototype) return;
  Reflect.deleteProperty(scope, 'DecompressionStream');
}
