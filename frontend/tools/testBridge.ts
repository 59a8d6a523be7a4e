// A stand-in for the host bridge in the document tools' tests: a disk of files, dialogs that answer from
// a queue, and every write recorded; and the set-up the dialogs' tests share. Not part of the page.
import { afterEach, beforeEach, vi } from 'vitest';
import { act, cleanup } from '@testing-library/react';
import { MotionGlobalConfig } from 'framer-motion';
import { PDFDocument } from 'pdf-lib';
import type { IpcInternals } from '../bridge/core';
import i18n from '../i18n';
import { useAppStore } from '../shell/appStore';

export type DialogAnswer = string | string[] | null | (() => never);

export class ToolBridge implements IpcInternals {
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  files = new Map<string, Uint8Array>();
  writes: Array<{ path: string; data: Uint8Array }> = [];
  openAnswers: DialogAnswer[] = [];
  saveAnswers: DialogAnswer[] = [];
  /** Paths whose write fails like the host's does. */
  failingWrites = new Set<string>();

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    switch (cmd) {
      case 'plugin:dialog|open':
        return answer(this.openAnswers.shift());
      case 'plugin:dialog|save':
        return answer(this.saveAnswers.shift());
      case 'read_pdf_bytes': {
        const bytes = this.files.get(args.path as string);
        if (!bytes) throw 'Failed to read file: No such file or directory (os error 2)';
        return bytes;
      }
      case 'get_file_name':
        return (args.path as string).split('/').pop();
      case 'save_file': {
        const path = args.path as string;
        if (this.failingWrites.has(path)) throw 'Failed to write file: Permission denied (os error 13)';
        // The bridge sends the bytes raw; keep a copy as the file on disk.
        this.writes.push({ path, data: (args.data as Uint8Array).slice() });
        return null;
      }
      default:
        throw `Command ${cmd} not found`;
    }
  }

  transformCallback(): number {
    return 0;
  }

  unregisterCallback(): void {}

  /** The options each call of a dialog command was given, in order. */
  dialogOptions(cmd: 'plugin:dialog|open' | 'plugin:dialog|save') {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args.options);
  }

  writtenPaths() {
    return this.writes.map((w) => w.path);
  }
}

function answer(a: DialogAnswer | undefined): unknown {
  if (typeof a === 'function') return a();
  return a ?? null;
}

/** A document of `pages` pages, each as wide as its number in points, so tests can tell pages apart. */
export async function makePdf(pages: number): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  for (let i = 1; i <= pages; i++) doc.addPage([100 + i, 200]);
  return doc.save();
}

/** The widths of a document's pages: with `makePdf` documents, the original page numbers plus 100. */
export async function pageWidths(data: Uint8Array): Promise<number[]> {
  const doc = await PDFDocument.load(data);
  return doc.getPages().map((p) => p.getWidth());
}

/** Bytes whose trailer names an encryption dictionary, which pdf-lib refuses to load. */
export async function makeEncryptedPdf(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.addPage([100, 100]);
  doc.context.trailerInfo.Encrypt = doc.context.obj({ Filter: 'Standard', V: 1, R: 2, O: '', U: '', P: -4 });
  return doc.save({ useObjectStreams: false });
}

/**
 * Registers the set-up every dialog test file repeats: before each test the store as it starts, a fresh
 * bridge on the window and English texts; after it the rendered dialog, the spies and the bridge go.
 * Animations are skipped. Answers the current test's bridge.
 */
export function setUpDialogTests(): () => ToolBridge {
  MotionGlobalConfig.skipAnimations = true;
  let bridge = new ToolBridge();
  beforeEach(async () => {
    useAppStore.setState(useAppStore.getInitialState(), true);
    bridge = new ToolBridge();
    window.__OSTREL_IPC__ = bridge;
    await i18n.changeLanguage('en');
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    delete window.__OSTREL_IPC__;
  });
  return () => bridge;
}

/** Lets a dialog's awaited steps (bridge answers, pdf-lib work) run on until nothing is left to do. */
export async function settle() {
  for (let i = 0; i < 20; i++) await act(async () => {});
}
