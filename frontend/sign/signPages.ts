import type { PageMode } from './signStore';

/** Reads a decimal integer the way the page list expects: leading blanks, an optional sign, digits; the rest ignored. */
function readInteger(text: string): number | null {
  const m = /^\s*([+-]?\d+)/.exec(text);
  return m ? Number.parseInt(m[1], 10) : null;
}

/**
 * The ascending 1-based pages that get the stamp. "current" and "last" are not checked against the count
 * here; the stamp skips pages the document lacks.
 */
export function pagesToSign(numPages: number, currentPage: number, pageMode: PageMode, customPages: string): number[] {
  switch (pageMode) {
    case 'current':
      return [currentPage];
    case 'last':
      return [numPages];
    case 'all':
      return Array.from({ length: Math.max(0, numPages) }, (_, i) => i + 1);
    case 'custom': {
      const pages = new Set<number>();
      for (const raw of customPages.split(',')) {
        const piece = raw.trim();
        const parts = piece.split('-');
        if (parts.length === 2) {
          const from = readInteger(parts[0]);
          const to = readInteger(parts[1]);
          if (from === null || to === null) continue;
          for (let p = Math.max(1, from); p <= Math.min(numPages, to); p++) pages.add(p);
        } else {
          const page = readInteger(piece);
          if (page !== null && page >= 1 && page <= numPages) pages.add(page);
        }
      }
      return [...pages].sort((a, b) => a - b);
    }
  }
}
