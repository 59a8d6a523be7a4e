import { PDFDocument, StandardFonts, rgb, type PDFPage, type RGB } from 'pdf-lib';
import { useAppStore } from '../shell/appStore';
import type { PercentRect } from '../viewer/annotationStore';
import { pagesToSign } from './signPages';
import { StampFonts } from './stampFonts';
import { certFileBaseName, signSession, useSignStore, type CertFile, type CertificateRecord, type SignFields } from './signStore';

/** A box in PDF points, origin at the page's bottom left. */
export interface StampBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const PRESET_WIDTH = 260;
export const PRESET_HEIGHT = 80;
export const MIN_WIDTH = 180;
export const MIN_HEIGHT = 60;

/** A rectangle in PDF points: its bottom-left corner and its size. */
export interface PageArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

const normalized = (r: PageArea): PageArea => ({
  x: Math.min(r.x, r.x + r.width),
  y: Math.min(r.y, r.y + r.height),
  width: Math.abs(r.width),
  height: Math.abs(r.height),
});

/**
 * The part of a page a viewer shows: its crop box (the media box when it has none) within its media box,
 * or the media box when the two do not meet.
 */
export function visibleArea(mediaBox: PageArea, cropBox: PageArea): PageArea {
  const m = normalized(mediaBox);
  const c = normalized(cropBox);
  const x = Math.max(m.x, c.x);
  const y = Math.max(m.y, c.y);
  const right = Math.min(m.x + m.width, c.x + c.width);
  const top = Math.min(m.y + m.height, c.y + c.height);
  return right > x && top > y ? { x, y, width: right - x, height: top - y } : m;
}

/**
 * Where the stamp goes on a page whose visible area is `area`: the drawn box laid on by its percentages,
 * else the preset corner; then grown to the minimum size from its bottom-left corner (so it may pass the
 * page's edges). Placed from the area's own corner, so that a page whose boxes do not start at 0, 0 shows
 * the stamp where the user put it.
 */
export function stampBox(area: PageArea, usePresetPosition: boolean, rect: PercentRect | null): StampBox {
  const { width, height } = area;
  let box: StampBox;
  if (!usePresetPosition && rect) {
    box = {
      x: (rect.x / 100) * width,
      y: height - ((rect.y + rect.height) / 100) * height,
      w: (rect.width / 100) * width,
      h: (rect.height / 100) * height,
    };
  } else {
    box = { x: width - 290, y: 30, w: PRESET_WIDTH, h: PRESET_HEIGHT };
  }
  return { x: area.x + box.x, y: area.y + box.y, w: Math.max(box.w, MIN_WIDTH), h: Math.max(box.h, MIN_HEIGHT) };
}

/** The texts a stamp carries, as typed. */
export interface StampTexts {
  signerName: string;
  reason: string;
  location: string;
  date: string;
  certLine: string;
}

export type StampOp =
  | { kind: 'rect'; x: number; y: number; width: number; height: number; color: RGB; borderColor?: RGB; borderWidth?: number }
  | { kind: 'text'; text: string; x: number; y: number; size: number; bold: boolean; color: RGB };

const BLUE = rgb(0.2, 0.4, 0.7);
const DETAIL = rgb(0.3, 0.3, 0.3);

/** The drawing operations of one stamp, in drawing order; text positions are baselines. */
export function stampOperations({ x, y, w, h }: StampBox, t: StampTexts): StampOp[] {
  const ops: StampOp[] = [
    { kind: 'rect', x, y, width: w, height: h, color: rgb(0.95, 0.97, 1), borderColor: BLUE, borderWidth: 1.5 },
    { kind: 'rect', x, y, width: 5, height: h, color: BLUE },
    { kind: 'text', text: 'DIGITALLY SIGNED', x: x + 12, y: y + h - 16, size: 7, bold: true, color: BLUE },
    { kind: 'rect', x: x + 12, y: y + h - 20, width: w - 24, height: 0.5, color: rgb(0.75, 0.82, 0.92) },
    { kind: 'text', text: `By: ${t.signerName}`, x: x + 12, y: y + h - 32, size: 7.5, bold: true, color: rgb(0.1, 0.1, 0.1) },
    { kind: 'text', text: `Date: ${t.date}`, x: x + 12, y: y + h - 44, size: 6.5, bold: false, color: DETAIL },
  ];
  if (t.reason !== '') {
    ops.push({ kind: 'text', text: `Reason: ${t.reason}`, x: x + 12, y: y + h - 56, size: 6.5, bold: false, color: DETAIL });
  }
  if (t.location !== '') {
    const lineY = t.reason !== '' ? y + h - 66 : y + h - 56;
    ops.push({ kind: 'text', text: `Location: ${t.location}`, x: x + 12, y: lineY, size: 6.5, bold: false, color: DETAIL });
  }
  ops.push({ kind: 'text', text: t.certLine, x: x + 12, y: y + 5, size: 5.5, bold: false, color: rgb(0.5, 0.5, 0.5) });
  return ops;
}

/** The name a stamp falls back on: the certificate's display name, the file's name less its ending, or "Unknown". */
export function fallbackName(cert: CertificateRecord | undefined, file: CertFile | null): string {
  return cert?.display_name || (file ? certFileBaseName(file.name) : '') || 'Unknown';
}

/** The stamp's last line: the issuer, else the thumbprint's start, else the fallback name. */
export function certificateLine(cert: CertificateRecord | undefined, file: CertFile | null): string {
  const issuer = cert?.issuer ?? '';
  const thumbprint = cert?.thumbprint ?? '';
  if (issuer !== '') return `Cert: ${issuer}`;
  if (thumbprint !== '') return `ID: ${thumbprint.slice(0, 16)}...`;
  return `Cert: ${fallbackName(cert, file)}`;
}

/** The stamp's date text: the present local date and time in the web view's default form. */
export function stampDate(now = new Date()): string {
  return now.toLocaleString();
}

async function drawOps(page: PDFPage, ops: StampOp[], fonts: StampFonts) {
  for (const op of ops) {
    if (op.kind === 'rect') {
      const { kind: _kind, ...options } = op;
      page.drawRectangle(options);
      continue;
    }
    // A text in several fonts is drawn run after run, each starting where the one before ended.
    const runs = await fonts.runs(op.text, op.bold);
    let x = op.x;
    runs.forEach((run, i) => {
      page.drawText(run.text, { x, y: op.y, size: op.size, font: run.font, color: op.color });
      if (i < runs.length - 1) x += run.font.widthOfTextAtSize(run.text, op.size);
    });
  }
}

/** Draws the stamp onto the chosen pages of the active tab's document and puts the result into that tab. */
export async function applySignatureStamp(): Promise<void> {
  const app = useAppStore.getState();
  const tab = app.getActiveTab();
  if (!tab || !tab.data) return;
  const tabId = tab.id;
  const started = signSession();
  const sign = useSignStore.getState();
  // Writes to the wizard only while it is the one this run started in.
  const update = (change: Partial<SignFields>) => {
    if (signSession() === started) useSignStore.setState(change);
  };
  update({ signing: true, signError: null });
  try {
    const doc = await PDFDocument.load(tab.data.slice());
    const pages = doc.getPages();
    const regular = await doc.embedFont(StandardFonts.Helvetica);
    const bold = await doc.embedFont(StandardFonts.HelveticaBold);
    const fonts = new StampFonts(doc, regular, bold);
    const list = pagesToSign(pages.length, tab.currentPage, sign.pageMode, sign.customPages);
    const cert = sign.getSelectedCert();
    const texts: StampTexts = {
      signerName: sign.signerName || fallbackName(cert, sign.importedCertFile),
      reason: sign.signerReason,
      location: sign.signerLocation,
      date: stampDate(),
      certLine: certificateLine(cert, sign.importedCertFile),
    };
    for (const number of list) {
      const page = pages[number - 1];
      if (!page) continue;
      const area = visibleArea(page.getMediaBox(), page.getCropBox());
      await drawOps(page, stampOperations(stampBox(area, sign.usePresetPosition, sign.signatureRect), texts), fonts);
    }
    const saved = await doc.save();
    if (useAppStore.getState().activeTabId === tabId) {
      useAppStore.getState().updateTabData(saved, pages.length);
      update({ signed: true });
    }
  } catch (e) {
    console.error('Signing failed:', e);
    const message = e instanceof Error ? e.message : '';
    update({ signError: message || 'Failed to sign PDF' });
  } finally {
    update({ signing: false });
  }
}
