/**
 * Reads the tool bar's page field: a decimal integer from the leading digits, a leading sign allowed
 * ("12abc" is 12). Null when the text yields no number; the store clamps whatever comes out.
 */
export function parsePageInput(text: string): number | null {
  // Not parseInt: it skips leading white space, and " 5" would go to page 5.
  const digits = /^[+-]?\d+/.exec(text);
  return digits ? Number(digits[0]) : null;
}

/** The zoom factor as the tool bar shows it: whole percent, "1.15" reads "115%". */
export function formatZoom(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}
