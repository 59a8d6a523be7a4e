// The page manager's working bytes, kept on the tab's current document. Another run may update the same tab
// while the dialog is open (a compress or watermark that outlived its own dialog): its result is what the
// dialog's changes are made on, so an Apply never undoes it.
import { rotatePages } from './pdfOperations';

export interface WorkingCopy {
  /** The tab's bytes the copy was made on. */
  readonly base: Uint8Array;
  /** Every page turned by 90 degrees, once for each turn, in the order of the turns. */
  readonly turns: readonly number[];
  /** The base with those turns made; null while nothing was turned. */
  readonly bytes: Uint8Array | null;
}

export const freshCopy = (base: Uint8Array): WorkingCopy => ({ base, turns: [], bytes: null });

/** The bytes the dialog's steps work on. */
export const bytesOf = (copy: WorkingCopy): Uint8Array => copy.bytes ?? copy.base;

/** The copy on the tab's bytes `tabData`: itself when it was made on them, else its turns made on them. */
export async function onTabBytes(copy: WorkingCopy, tabData: Uint8Array): Promise<WorkingCopy> {
  if (copy.base === tabData) return copy;
  if (copy.turns.length === 0) return freshCopy(tabData);
  return { base: tabData, turns: copy.turns, bytes: await rotatePages(tabData, [...copy.turns], 90) };
}

/** The copy with `pages` turned by 90 degrees more, on the tab's bytes `tabData`, in one pass. */
export async function turned(copy: WorkingCopy, pages: readonly number[], tabData: Uint8Array): Promise<WorkingCopy> {
  const turns = [...copy.turns, ...pages];
  const bytes =
    copy.base === tabData ? await rotatePages(bytesOf(copy), [...pages], 90) : await rotatePages(tabData, turns, 90);
  return { base: tabData, turns, bytes };
}
