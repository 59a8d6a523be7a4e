import type { DocumentHold } from './sharedDocument';

/**
 * The document the view last left, kept open with its pages and fonts so that switching back to its tab
 * draws from what is in memory instead of parsing the bytes again (the 2,415-page manual: about as long
 * as the first opening). One is kept, at the price of its worker-side copy; it goes when another is
 * kept, when no tab holds its bytes any more, and when the view goes.
 */
export class KeptDocument<H extends Pick<DocumentHold, 'release'> = DocumentHold> {
  private kept: { data: Uint8Array; hold: H } | null = null;

  /** Keeps `hold` on the document of `data`, letting go of the one kept so far. */
  keep(data: Uint8Array, hold: H): void {
    const last = this.kept;
    this.kept = { data, hold };
    if (last && last.hold !== hold) last.hold.release();
  }

  /** The hold kept for `data`, handed over to the caller; null when none is kept for those bytes. */
  take(data: Uint8Array): H | null {
    const kept = this.kept;
    if (!kept || kept.data !== data) return null;
    this.kept = null;
    return kept.hold;
  }

  /** Lets go of the kept document once `isWanted` says its bytes belong to no tab any more. */
  dropUnless(isWanted: (data: Uint8Array) => boolean): void {
    if (this.kept && !isWanted(this.kept.data)) this.clear();
  }

  clear(): void {
    const kept = this.kept;
    this.kept = null;
    kept?.hold.release();
  }
}
