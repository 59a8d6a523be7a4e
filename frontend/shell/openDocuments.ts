import { invoke } from '../bridge/core';
import { appStore } from './appStore';

// The bridge hands byte answers over as a Uint8Array; an array of numbers is the plain JSON form of the
// same contract. Either way the tab gets one array and nothing copies it again.
function toBytes(answer: Uint8Array | ArrayLike<number>): Uint8Array {
  return answer instanceof Uint8Array ? answer : Uint8Array.from(answer);
}

/**
 * Opens the paths as tabs, strictly one after another so that tabs appear in the given order and the last
 * readable one ends up active. A path that cannot be read or named is skipped.
 */
export async function openPaths(paths: readonly string[]): Promise<void> {
  for (const path of paths) {
    try {
      // The name is asked for beside the bytes rather than after them: one round trip less before the tab.
      const naming = invoke<string>('get_file_name', { path });
      naming.catch(() => {});
      const bytes = await invoke<Uint8Array | number[]>('read_pdf_bytes', { path });
      const name = await naming;
      appStore.getState().addTab({ name, path, data: toBytes(bytes), numPages: 0 });
    } catch (e) {
      console.error('Failed to open file:', path, e);
    }
  }
}

/** A dropped file counts as a PDF by its type or by a name ending in ".pdf" (case-sensitive). */
export function isDroppedPdf(file: Pick<File, 'name' | 'type'>): boolean {
  return file.type === 'application/pdf' || file.name.endsWith('.pdf');
}

/** Opens the dropped PDF files in drop order; the page only knows their bare names, so name and path match. */
export async function openDroppedFiles(files: readonly File[]): Promise<void> {
  for (const file of files) {
    if (!isDroppedPdf(file)) continue;
    try {
      const data = new Uint8Array(await file.arrayBuffer());
      appStore.getState().addTab({ name: file.name, path: file.name, data, numPages: 0 });
    } catch (e) {
      // A file that vanished or cannot be read must not keep the rest of the drop from opening.
      console.error('Failed to open file:', file.name, e);
    }
  }
}
