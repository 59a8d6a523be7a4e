// The merge itself: build the document, ask where it goes, write it and open it as a new tab.
import { PDFDocument } from 'pdf-lib';
import { appStore } from '../shell/appStore';
import { totalPages, type MergeFile } from './mergeList';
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
  // Every page of every entry is copied, so the entries' counts add up to the result's, and the viewer
  // recounts once it opens the tab. Parsing the result again (a fifth of the whole run on thousands of
  // pages) is left for an entry whose count is not known yet: a tab the viewer has not loaded.
  const numPages = files.every((f) => f.pageCount > 0)
    ? totalPages(files)
    : (await PDFDocument.load(merged)).getPageCount();
  const { addTab, setActiveTool, setToolsOpen } = appStore.getState();
  // The tab keeps the fixed name whatever the file was called; its path is the chosen one.
  addTab({ name: MERGED_NAME, path, data: merged, numPages });
  setActiveTool(null);
  setToolsOpen(false);
  return true;
}
