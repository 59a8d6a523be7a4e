/**
 * Reads the tool bar's page field: a decimal integer from the leading digits, a leading sign allowed
 * ("12abc" is 12). Null when the text yields no number; the store clamps whatever comes out.
 */
export function parsePageInput(text: string): number | null {
  const page = Number.parseInt(text, 10);
  return Number.isNaN(page) ? null : page;
}

/** The zoom factor as the tool bar shows it: whole percent, "1.15" reads "115%". */
export function formatZoom(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}
