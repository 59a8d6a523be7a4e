// The fonts a stamp's texts are drawn in. The standard fonts draw every text they can (WinAnsi); a text
// with a character outside it (a Polish or Greek name, a Japanese one, a date in Greek) is drawn in fonts of
// the machine that have the characters, so the run never fails on a name. Each such font is read and parsed
// only when a text needs it, and embedded as a subset of the glyphs drawn, only when a text is drawn in it.
import type { PDFDocument, PDFFont } from 'pdf-lib';
import { invoke } from '../bridge/core';

const DROID_FALLBACK = '/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf';

/**
 * The fonts tried in order for a text the standard fonts cannot draw (Debian's fonts-dejavu-core and
 * fonts-droid-fallback): DejaVu Sans for the Latin, Greek and Cyrillic alphabets, then Droid Sans
 * Fallback for Chinese, Japanese and Korean, which has no bold of its own.
 */
export const FALLBACK_FONTS = {
  regular: ['/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', DROID_FALLBACK],
  bold: ['/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf', DROID_FALLBACK],
};

/** One piece of a text drawn in one font. */
export interface TextRun {
  text: string;
  font: PDFFont;
}

/** Reads a font file's bytes; through the host, which reads any file the page names. */
export type ReadFont = (path: string) => Promise<Uint8Array>;

const readThroughHost: ReadFont = async (path) => {
  const answer = await invoke<Uint8Array | number[]>('read_pdf_bytes', { path });
  return answer instanceof Uint8Array ? answer : Uint8Array.from(answer);
};

interface MachineFont {
  bytes: Uint8Array;
  has: (codePoint: number) => boolean;
  embedded?: Promise<PDFFont>;
}

/** The fonts of one stamp run: the two standard fonts it embedded and the machine's fonts as needed. */
export class StampFonts {
  private readonly machine = new Map<string, Promise<MachineFont>>();
  private standardSets = new Map<PDFFont, Set<number>>();

  constructor(
    private readonly doc: PDFDocument,
    private readonly regular: PDFFont,
    private readonly bold: PDFFont,
    private readonly readFont: ReadFont = readThroughHost,
  ) {}

  /** The text as runs to draw one after another: the whole text in a standard font whenever it can be. */
  async runs(text: string, bold: boolean): Promise<TextRun[]> {
    const standard = bold ? this.bold : this.regular;
    const drawable = this.standardSet(standard);
    const chars = Array.from(text);
    if (chars.every((c) => drawable.has(c.codePointAt(0)!))) return [{ text, font: standard }];

    const chain = bold ? FALLBACK_FONTS.bold : FALLBACK_FONTS.regular;
    const runs: Array<{ text: string; path: string }> = [];
    for (const c of chars) {
      const path = await this.firstWith(chain, c.codePointAt(0)!);
      const last = runs[runs.length - 1];
      if (last && last.path === path) last.text += c;
      else runs.push({ text: c, path });
    }
    return Promise.all(runs.map(async (r) => ({ text: r.text, font: await this.embedded(r.path) })));
  }

  private standardSet(font: PDFFont): Set<number> {
    let set = this.standardSets.get(font);
    if (!set) this.standardSets.set(font, (set = new Set(font.getCharacterSet())));
    return set;
  }

  /** The first font of the chain with the character; a character none has goes to the first (its box). */
  private async firstWith(chain: string[], codePoint: number): Promise<string> {
    for (const path of chain) {
      if ((await this.load(path)).has(codePoint)) return path;
    }
    return chain[0];
  }

  private load(path: string): Promise<MachineFont> {
    let font = this.machine.get(path);
    if (!font) {
      font = (async () => {
        const [bytes, fontkit] = await Promise.all([this.readFont(path), loadFontkit()]);
        const parsed = fontkit.create(bytes);
        return { bytes, has: (cp: number) => parsed.hasGlyphForCodePoint(cp) };
      })();
      this.machine.set(path, font);
    }
    return font;
  }

  private async embedded(path: string): Promise<PDFFont> {
    const font = await this.load(path);
    font.embedded ??= loadFontkit().then((fontkit) => {
      this.doc.registerFontkit(fontkit);
      return this.doc.embedFont(font.bytes, { subset: true });
    });
    return font.embedded;
  }
}

type Fontkit = typeof import('@pdf-lib/fontkit');

// fontkit is a large part of a page's script and only a stamp with such a text needs it. Its module's
// default export is the library; its types name only the functions.
let fontkitModule: Promise<Fontkit> | undefined;
function loadFontkit(): Promise<Fontkit> {
  return (fontkitModule ??= import('@pdf-lib/fontkit').then((m) => (m as { default?: Fontkit }).default ?? m));
}
