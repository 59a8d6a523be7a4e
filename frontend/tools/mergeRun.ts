// The merge itself: build the document, ask where it goes, write it and open it as a new tab.
import { PDFDocument } from 'pdf-lib';
import { appStore } from '../shell/appStore';
import type { MergeFile } from './mergeList';
import { mergeDocuments } from './pdfOperations';
import { PDF_FILES_FILTER, chooseSavePath, writeFile } from './toolFiles';

export const MERGED_NAME = 'merged.pdf';

/**
 * Merges the entries in list order. Answers false when the save dialog was cancelled (nothing written,
 * the dialog stays); on success the new tab is open and the dialog and the tools panel are closed.
 * Any failure rejects; a file already written stays.
 */
export async function runMerge(files: MergeFile[]): Promise<boolean> {
  const merged = await mergeDocuments(files.map((f) => ({ data: f.data })));
  const path = await chooseSavePath(PDF_FILES_FILTER, MERGED_NAME);
  if (path === null) return false;
  await writeFile(path, merged);
  const numPages = (await PDFDocument.load(merged)).getPageCount();
  const { addTab, setActiveTool, setToolsOpen } = appStore.getState();
  // The tab keeps the fixed name whatever the file was called; its path is the chosen one.
  addTab({ name: MERGED_NAME, path, data: merged, numPages });
  setActiveTool(null);
  setToolsOpen(false);
  return true;
}
