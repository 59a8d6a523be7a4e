// The file side every document tool shares: the system open and save dialogs as the tools call them, the
// write through `save_file`, and the names and folders the tools derive for their output.
import { invoke } from '../bridge/core';
import { open, save, type DialogFilter } from '../bridge/dialog';

export const PDF_FILES_FILTER: DialogFilter = { name: 'PDF Files', extensions: ['pdf'] };
export const PDF_FILTER: DialogFilter = { name: 'PDF', extensions: ['pdf'] };

/** Asks for PDF files to add; an empty list when the dialog is cancelled, one path taken as a list of one. */
export async function choosePdfFiles(): Promise<string[]> {
  const answer = await open({ multiple: true, filters: [PDF_FILES_FILTER] });
  if (answer == null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

/** Asks where to write, proposing a bare file name; null when the dialog is cancelled. */
export async function chooseSavePath(filter: DialogFilter, defaultPath: string): Promise<string | null> {
  const answer = await save({ filters: [filter], defaultPath });
  return answer ?? null;
}

/** Creates or replaces the file; the bytes travel raw across the bridge. */
export function writeFile(path: string, data: Uint8Array): Promise<void> {
  return invoke<void>('save_file', { path, data });
}

/** Reads a whole file as bytes; the plain JSON form of the answer is accepted too. */
export async function readFileBytes(path: string): Promise<Uint8Array> {
  const answer = await invoke<Uint8Array | number[]>('read_pdf_bytes', { path });
  return answer instanceof Uint8Array ? answer : Uint8Array.from(answer);
}

/** The folder of a chosen path: everything up to and including its last "/" or "\", or "" with neither. */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? '' : path.slice(0, cut + 1);
}

/**
 * The name a tool proposes for its result: the first lower-case ".pdf" anywhere in the tab's name replaced
 * by the suffix ("_compressed.pdf"); a name without it (Plan.PDF) is proposed unchanged.
 */
export function derivedFileName(name: string, suffix: string): string {
  const at = name.indexOf('.pdf');
  return at < 0 ? name : name.slice(0, at) + suffix + name.slice(at + 4);
}
