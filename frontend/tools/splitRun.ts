// The split dialog's reading of its fields and the split run: every part built, then written side by side.
import { appStore } from '../shell/appStore';
import { splitDocument, type SplitMode, type SplitOptions } from './pdfOperations';
import { PDF_FILES_FILTER, chooseSavePath, folderOf, writeFile } from './toolFiles';

export const SPLIT_FALLBACK_NAME = 'split.pdf';

/**
 * The pairs of a ranges text such as "1-5, 6-10". A piece without "-" names one page; an empty end reads
 * as 0 and text that is no number as NaN, and only pairs of two numbers above 0 are kept, in text order.
 * A reversed pair (9-4) is kept: the split makes a part without pages of it.
 */
export function parseRanges(text: string): Array<[number, number]> {
  const pairs: Array<[number, number]> = [];
  for (const piece of text.split(',')) {
    const ends = piece.trim().split('-').map(Number);
    const first = ends[0];
    const last = ends.length > 1 ? ends[1] : first;
    if (first > 0 && last > 0) pairs.push([first, last]);
  }
  return pairs;
}

/** Pages per part from the field's text: the whole number it starts with, at least 1, else 1. */
export function parsePagesPerPart(text: string): number {
  return Math.max(1, parseInt(text, 10) || 1);
}

/** How many files a split will write, as the preview shows it. */
export function splitFileCount(mode: SplitMode, numPages: number, everyN: number, rangesText: string): number {
  switch (mode) {
    case 'individual':
      return numPages;
    case 'every-n':
      return Math.ceil(numPages / everyN);
    case 'ranges':
      return parseRanges(rangesText).length;
  }
}

export function splitOptionsFor(mode: SplitMode, everyN: number, rangesText: string): SplitOptions {
  if (mode === 'every-n') return { everyN };
  if (mode === 'ranges') return { ranges: parseRanges(rangesText) };
  return {};
}

/**
 * Builds every part before asking anything, then writes the first part at the chosen path and each
 * further one beside it under its own name, replacing files of those names. The dialog and the tools
 * panel close once the save dialog has been answered, also when it was cancelled; any failure rejects
 * and leaves them open (parts already written stay).
 */
export async function runSplit(data: Uint8Array, mode: SplitMode, options: SplitOptions): Promise<void> {
  const parts = await splitDocument(data, mode, options);
  const path = await chooseSavePath(PDF_FILES_FILTER, parts[0]?.name ?? SPLIT_FALLBACK_NAME);
  if (path !== null) {
    if (parts.length === 0) throw new Error('The split made no file to write');
    await writeFile(path, parts[0].data);
    const folder = folderOf(path);
    for (const part of parts.slice(1)) await writeFile(folder + part.name, part.data);
  }
  const { setActiveTool, setToolsOpen } = appStore.getState();
  setActiveTool(null);
  setToolsOpen(false);
}
