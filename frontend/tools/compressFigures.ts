// The figures the compress dialog shows: byte counts as sizes, and how much smaller the result is.

/** 1023 gives "1023 B", 1536 "1.5 KB", 1048576 "1.00 MB". */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`;
}

/** Whole percent saved, halves rounded up; 0 or below when nothing was gained. */
export function reductionPercent(original: number, compressed: number): number {
  if (original <= 0) return 0;
  // Adding 0 turns a rounded -0 (a loss of under half a percent) into a plain 0.
  return Math.round((1 - compressed / original) * 100) + 0;
}

/** The bar's width in percent: what is left of the original, never beyond the bar. */
export function remainingBarWidth(reduction: number): number {
  return Math.min(100, Math.max(0, 100 - reduction));
}
