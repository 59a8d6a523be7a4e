// The merge dialog's list: its entries, their ids, and the files added to it.
import { PDFDocument } from 'pdf-lib';
import { invoke } from '../bridge/core';
import type { DocumentTab } from '../shell/appStore';
import { readFileBytes } from './toolFiles';

export interface MergeFile {
  id: string;
  name: string;
  data: Uint8Array;
  pageCount: number;
}

// One counter for the whole page and never reset, so ids stay unique across openings of the dialog.
let mergeFileCounter = 0;

export function nextMergeFileId(): string {
  mergeFileCounter += 1;
  return `mf-${mergeFileCounter}`;
}

/** The list a new dialog starts with: the active tab, sharing its bytes, or nothing. */
export function seedMergeList(tab: DocumentTab | undefined): MergeFile[] {
  if (!tab) return [];
  return [{ id: nextMergeFileId(), name: tab.name, data: tab.data, pageCount: tab.numPages }];
}

/** The list with the entry swapped with its neighbour before (-1) or after (+1); unchanged at an end. */
export function moveEntry(list: MergeFile[], id: string, offset: -1 | 1): MergeFile[] {
  const from = list.findIndex((f) => f.id === id);
  const to = from + offset;
  if (from < 0 || to < 0 || to >= list.length) return list;
  const moved = list.slice();
  [moved[from], moved[to]] = [moved[to], moved[from]];
  return moved;
}

export function removeEntry(list: MergeFile[], id: string): MergeFile[] {
  return list.filter((f) => f.id !== id);
}

export function totalPages(list: MergeFile[]): number {
  return list.reduce((sum, f) => sum + f.pageCount, 0);
}

/** Reads one chosen file and counts its pages; fails on a file that cannot be read or loaded. */
export async function readMergeFile(path: string): Promise<MergeFile> {
  const data = await readFileBytes(path);
  const name = await invoke<string>('get_file_name', { path });
  const pageCount = (await PDFDocument.load(data)).getPageCount();
  return { id: nextMergeFileId(), name, data, pageCount };
}

/**
 * Reads the chosen files strictly one after another, handing each entry over as soon as it is ready, so
 * a file that fails leaves the ones before it added and stops the rest.
 */
export async function addMergeFiles(paths: string[], add: (file: MergeFile) => void): Promise<void> {
  for (const path of paths) add(await readMergeFile(path));
}
