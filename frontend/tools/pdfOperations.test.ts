import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  PDFArray,
  PDFDict,
  PDFDocument,
  PDFName,
  PDFNumber,
  PDFRawStream,
  StandardFonts,
  decodePDFRawStream,
} from 'pdf-lib';
import {
  addTextWatermark,
  compressDocument,
  copyPagesInOrder,
  extractPages,
  mergeDocuments,
  rotatePages,
  splitDocument,
  type SplitOptions,
  type WatermarkOptions,
} from './pdfOperations';

// Fixtures. Page p of a numbered document is (base + p) points wide, so the order of pages in any
// answer can be read back from the widths alone.

const A4 = { width: 595.28, height: 841.89 };

async function numberedPdf(count: number, base = 100): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  // One embedded font shared by every page, as in a real document.
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let p = 1; p <= count; p++) {
    doc.addPage([base + p, 200]).drawText(`page ${p}`, { font, size: 10, x: 5, y: 5 });
  }
  return doc.save();
}

async function emptyPdf(): Promise<Uint8Array> {
  return (await PDFDocument.create()).save({ addDefaultPage: false });
}

/** A document whose trailer names an encryption dictionary, which is what makes pdf-lib refuse it. */
async function encryptedPdf(): Promise<Uint8Array> {
  const doc = await PDFDocument.load(await numberedPdf(2));
  doc.context.trailerInfo.Encrypt = doc.context.obj({ Filter: 'Standard', V: 1, R: 2, Length: 40 });
  return doc.save();
}

/**
 * Two pages that own nothing: resources, media box, crop box and rotation all sit on the page tree node
 * and are only inherited. Both pages show the same content stream, which names the inherited font.
 */
async function inheritingPdf(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const first = doc.addPage([300, 400]);
  first.drawText('inherited', { font, size: 12, x: 20, y: 20 });
  const second = doc.addPage();
  second.node.set(PDFName.of('Contents'), first.node.get(PDFName.of('Contents'))!);

  const tree = doc.catalog.Pages();
  tree.set(PDFName.of('Resources'), first.node.get(PDFName.of('Resources'))!);
  tree.set(PDFName.of('MediaBox'), doc.context.obj([0, 0, 300, 400]));
  tree.set(PDFName.of('CropBox'), doc.context.obj([10, 20, 290, 380]));
  tree.set(PDFName.of('Rotate'), doc.context.obj(90));
  for (const page of [first, second]) {
    for (const key of ['Resources', 'MediaBox', 'CropBox', 'Rotate']) page.node.delete(PDFName.of(key));
  }
  return doc.save();
}

const load = (bytes: Uint8Array) => PDFDocument.load(bytes);

/** Page markers of a numbered document: width − 100, or "A4" for pdf-lib's blank default page. */
async function markers(bytes: Uint8Array): Promise<Array<number | 'A4'>> {
  return (await load(bytes)).getPages().map((page) => {
    const { width, height } = page.getSize();
    return width === A4.width && height === A4.height ? 'A4' : width - 100;
  });
}

const range = (first: number, last: number) => Array.from({ length: last - first + 1 }, (_, i) => first + i);

function countFontObjects(doc: PDFDocument): number {
  return doc.context
    .enumerateIndirectObjects()
    .filter(([, object]) => object instanceof PDFDict && object.get(PDFName.of('Type')) === PDFName.of('Font'))
    .length;
}

/** The own /Rotate entry of each page (undefined where the page only inherits one). */
async function ownRotations(bytes: Uint8Array): Promise<Array<number | undefined>> {
  return (await load(bytes))
    .getPages()
    .map((page) => page.node.lookupMaybe(PDFName.of('Rotate'), PDFNumber)?.asNumber());
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('mergeDocuments', () => {
  it.each([
    { label: 'one source', sources: [{ pages: 3 }], expected: [1, 2, 3] },
    { label: 'two sources in list order', sources: [{ pages: 2 }, { pages: 3, base: 200 }], expected: [1, 2, 101, 102, 103] },
    { label: 'a page list in its own order', sources: [{ pages: 3, pick: [2, 0] }, { pages: 1, base: 200 }], expected: [3, 1, 101] },
    { label: 'sources without pages', sources: [{ pages: 0 }, { pages: 0 }], expected: ['A4'] },
    { label: 'no source at all', sources: [], expected: ['A4'] },
  ])('$label', async ({ sources, expected }) => {
    const built = await Promise.all(
      sources.map(async (s: { pages: number; base?: number; pick?: number[] }) => ({
        data: s.pages === 0 ? await emptyPdf() : await numberedPdf(s.pages, s.base),
        pageIndices: s.pick,
      })),
    );
    expect(await markers(await mergeDocuments(built))).toEqual(expected);
  });

  it('copies a font shared by the pages of one source once, not once per page', async () => {
    const merged = await load(await mergeDocuments([{ data: await numberedPdf(4) }, { data: await numberedPdf(4) }]));
    expect(merged.getPageCount()).toBe(8);
    // One Helvetica per source document.
    expect(countFontObjects(merged)).toBe(2);
  });
});

describe('splitDocument', () => {
  it.each<{ mode: string; options?: SplitOptions; count: number; parts: Array<[string, Array<number | 'A4'>]> }>([
    { mode: 'individual', count: 3, parts: [['page_1.pdf', [1]], ['page_2.pdf', [2]], ['page_3.pdf', [3]]] },
    {
      mode: 'every-n',
      options: { everyN: 4 },
      count: 10,
      parts: [['pages_1-4.pdf', range(1, 4)], ['pages_5-8.pdf', range(5, 8)], ['pages_9-10.pdf', [9, 10]]],
    },
    {
      mode: 'every-n',
      options: { everyN: 1 },
      count: 10,
      parts: range(1, 10).map((p) => [`pages_${p}-${p}.pdf`, [p]]),
    },
    { mode: 'every-n', options: { everyN: 25 }, count: 10, parts: [['pages_1-10.pdf', range(1, 10)]] },
    { mode: 'every-n', options: {}, count: 2, parts: [['pages_1-1.pdf', [1]], ['pages_2-2.pdf', [2]]] },
    { mode: 'ranges', options: { ranges: [[3, 3]] }, count: 10, parts: [['pages_3-3.pdf', [3]]] },
    { mode: 'ranges', options: { ranges: [[5, 2]] }, count: 10, parts: [['pages_5-2.pdf', ['A4']]] },
    { mode: 'ranges', options: { ranges: [[12, 8], [1, 1]] }, count: 10, parts: [['pages_12-8.pdf', ['A4']], ['pages_1-1.pdf', [1]]] },
    {
      mode: 'ranges',
      options: { ranges: [[2, 4], [3, 5], [2, 4]] },
      count: 10,
      parts: [['pages_2-4.pdf', [2, 3, 4]], ['pages_3-5.pdf', [3, 4, 5]], ['pages_2-4.pdf', [2, 3, 4]]],
    },
    { mode: 'ranges', options: { ranges: [] }, count: 10, parts: [] },
    { mode: 'ranges', count: 10, parts: [] },
    { mode: 'halves', options: { everyN: 2, ranges: [[1, 2]] }, count: 10, parts: [] },
    { mode: 'individual', count: 0, parts: [] },
    { mode: 'every-n', options: { everyN: 3 }, count: 0, parts: [] },
  ])('$mode $options on $count pages', async ({ mode, options, count, parts }) => {
    const data = count === 0 ? await emptyPdf() : await numberedPdf(count);
    const answer = await splitDocument(data, mode, options);
    expect(answer.map((part) => part.name)).toEqual(parts.map(([name]) => name));
    for (const [i, part] of answer.entries()) expect(await markers(part.data)).toEqual(parts[i][1]);
  });

  it.each<[string, SplitOptions]>([
    ['a range beyond the last page', { ranges: [[8, 12]] }],
    ['a range starting at page 0', { ranges: [[0, 2]] }],
    ['a bad range after a good one', { ranges: [[1, 2], [9, 11]] }],
    ['a page number that is not whole', { ranges: [[2, 3.5]] }],
    // Would otherwise list a trillion pages before the copy could notice.
    ['a mistyped huge range', { ranges: [[1, 1e12]] }],
  ])('fails on %s instead of clamping', async (_, options) => {
    await expect(splitDocument(await numberedPdf(10), 'ranges', options)).rejects.toThrow();
  });

  // A step of 0 used to spin for ever, growing a list of empty parts.
  it.each([0, -2, 1.5, Number.NaN])('refuses everyN = %s', async (everyN) => {
    await expect(splitDocument(await numberedPdf(4), 'every-n', { everyN })).rejects.toThrow(RangeError);
  });
});

describe('copyPagesInOrder and extractPages', () => {
  it.each([
    { op: 'copy', list: [0, 0], expected: [1, 1] },
    { op: 'copy', list: [2, 0], expected: [3, 1] },
    { op: 'copy', list: [], expected: ['A4'] },
    { op: 'extract', list: [3, 1], expected: [3, 1] },
    { op: 'extract', list: [2, 2, 2], expected: [2, 2, 2] },
  ])('$op $list', async ({ op, list, expected }) => {
    const data = await numberedPdf(3);
    const answer = op === 'copy' ? await copyPagesInOrder(data, list) : await extractPages(data, list);
    expect(await markers(answer)).toEqual(expected);
  });

  it.each([
    ['copy', [3]],
    ['copy', [-1]],
    ['copy', [0.5]],
    ['extract', [0]],
    ['extract', [1, 4]],
  ] as const)('%s %j fails on a page outside the document', async (op, list) => {
    const data = await numberedPdf(3);
    const run = op === 'copy' ? copyPagesInOrder(data, [...list]) : extractPages(data, [...list]);
    await expect(run).rejects.toThrow();
  });
});

describe('pages carried into a new document', () => {
  it.each([
    ['merge', (d: Uint8Array) => mergeDocuments([{ data: d }])],
    ['split', async (d: Uint8Array) => (await splitDocument(d, 'ranges', { ranges: [[1, 2]] }))[0].data],
    ['copy in order', (d: Uint8Array) => copyPagesInOrder(d, [1, 0])],
    ['extract', (d: Uint8Array) => extractPages(d, [2, 1])],
  ])('%s keeps inherited resources, boxes and rotation', async (_, run) => {
    const doc = await load(await run(await inheritingPdf()));
    expect(doc.getPageCount()).toBe(2);
    for (const page of doc.getPages()) {
      expect(page.getMediaBox()).toEqual({ x: 0, y: 0, width: 300, height: 400 });
      expect(page.getCropBox()).toEqual({ x: 10, y: 20, width: 280, height: 360 });
      expect(page.getRotation().angle).toBe(90);
      // The font that the content stream names still resolves through the page's resources.
      const contents = page.node.Contents();
      const stream = contents instanceof PDFArray ? contents.lookup(0, PDFRawStream) : contents;
      const content = new TextDecoder('latin1').decode(decodePDFRawStream(stream as PDFRawStream).decode());
      const fontName = /\/(\S+) [\d.]+ Tf/.exec(content)![1];
      const fonts = page.node.Resources()!.lookup(PDFName.of('Font'), PDFDict);
      expect(fonts.lookup(PDFName.of(fontName), PDFDict).get(PDFName.of('BaseFont'))).toBe(PDFName.of('Helvetica'));
    }
  });
});

describe('rotatePages', () => {
  /** Four pages: 270 and -90 of their own, then two that inherit 90 from the page tree. */
  async function rotatedPdf(): Promise<Uint8Array> {
    const doc = await PDFDocument.load(await numberedPdf(4));
    doc.catalog.Pages().set(PDFName.of('Rotate'), doc.context.obj(90));
    doc.getPage(0).node.set(PDFName.of('Rotate'), doc.context.obj(270));
    doc.getPage(1).node.set(PDFName.of('Rotate'), doc.context.obj(-90));
    return doc.save();
  }

  it.each([
    { pages: [1, 2, 3], angle: 90, expected: [360, 0, 180, undefined] },
    { pages: [4, 4], angle: 90, expected: [270, -90, undefined, 270] },
    { pages: [1], angle: -270, expected: [0, -90, undefined, undefined] },
    { pages: [2], angle: 180, expected: [270, 90, undefined, undefined] },
    { pages: [], angle: 90, expected: [270, -90, undefined, undefined] },
  ])('pages $pages by $angle stores the unreduced sums $expected', async ({ pages, angle, expected }) => {
    const answer = await rotatePages(await rotatedPdf(), pages, angle);
    expect(await ownRotations(answer)).toEqual(expected);
    // A page left alone still inherits.
    const untouched = (await load(answer)).getPages().filter((_, i) => expected[i] === undefined);
    for (const page of untouched) expect(page.getRotation().angle).toBe(90);
  });

  it.each([
    ['a page number outside the document', [5], 90],
    ['page number 0', [0], 90],
    ['an angle that is not a multiple of 90', [1], 45],
  ])('fails on %s', async (_, pages, angle) => {
    await expect(rotatePages(await rotatedPdf(), pages, angle)).rejects.toThrow();
  });

  it('fails on a page whose own rotation is not a multiple of 90', async () => {
    const doc = await PDFDocument.load(await numberedPdf(1));
    doc.getPage(0).node.set(PDFName.of('Rotate'), doc.context.obj(45));
    await expect(rotatePages(await doc.save(), [1], 90)).rejects.toThrow();
  });
});

describe('addTextWatermark', () => {
  /** The text drawn last on a page, read back from its last content stream and its resources. */
  async function lastDrawnText(bytes: Uint8Array, index = 0) {
    const doc = await load(bytes);
    const page = doc.getPage(index);
    const contents = page.node.Contents() as PDFArray;
    const last = contents.lookup(contents.size() - 1, PDFRawStream);
    const ops = new TextDecoder('latin1').decode(decodePDFRawStream(last).decode());
    const resources = page.node.Resources()!;
    const num = String.raw`(-?[\d.e-]+)`;
    const tm = new RegExp(Array(6).fill(num).join(' ') + ' Tm').exec(ops)!.slice(1).map(Number);
    const [, fontName, size] = /\/(\S+) ([\d.]+) Tf/.exec(ops)!;
    const gs = /\/(\S+) gs/.exec(ops)![1];
    const hex = /<([0-9A-Fa-f]*)> Tj/.exec(ops)![1];
    return {
      x: tm[4],
      y: tm[5],
      matrix: tm.slice(0, 4),
      size: Number(size),
      color: new RegExp(`${num} ${num} ${num} rg`).exec(ops)!.slice(1).map(Number),
      opacity: resources
        .lookup(PDFName.of('ExtGState'), PDFDict)
        .lookup(PDFName.of(gs), PDFDict)
        .lookup(PDFName.of('ca'), PDFNumber)
        .asNumber(),
      baseFont: resources.lookup(PDFName.of('Font'), PDFDict).lookup(PDFName.of(fontName), PDFDict).get(PDFName.of('BaseFont')),
      text: Buffer.from(hex, 'hex').toString('latin1'),
    };
  }

  /** Blank pages with the media box given as x, y, width, height. */
  async function pagePdf(mediaBox: [number, number, number, number] = [0, 0, 600, 800], pages = 1) {
    const doc = await PDFDocument.create();
    for (let i = 0; i < pages; i++) doc.addPage().setMediaBox(...mediaBox);
    return doc.save();
  }

  // "AB" in Helvetica-Bold at 20 pt is 2 × 722 / 1000 × 20 = 28.88 points wide and taken as 20 high.
  it.each([
    ['center', (600 - 28.88) / 2, (800 - 20) / 2],
    ['top-left', 40, 800 - 40 - 20],
    ['top-right', 600 - 28.88 - 40, 800 - 40 - 20],
    ['bottom-left', 40, 40],
    ['bottom-right', 600 - 28.88 - 40, 40],
  ] as const)('places the start of the baseline at %s', async (position, x, y) => {
    const drawn = await lastDrawnText(await addTextWatermark(await pagePdf(), { text: 'AB', fontSize: 20, position }));
    expect(drawn.x).toBeCloseTo(x, 4);
    expect(drawn.y).toBeCloseTo(y, 4);
  });

  it('uses the defaults for missing options, in Helvetica-Bold', async () => {
    const drawn = await lastDrawnText(await addTextWatermark(await pagePdf(), {}));
    const c = Math.SQRT1_2;
    expect(drawn).toMatchObject({ text: 'WATERMARK', size: 48, opacity: 0.15, color: [0.5, 0.5, 0.5] });
    expect(drawn.baseFont).toBe(PDFName.of('Helvetica-Bold'));
    drawn.matrix.forEach((v, i) => expect(v).toBeCloseTo([c, -c, c, c][i], 6));
    expect(drawn.y).toBeCloseTo((800 - 48) / 2, 4);
  });

  it('draws the given text, colour, opacity and rotation on every page', async () => {
    const options: WatermarkOptions = {
      type: 'text',
      text: 'Grüße – 50 €',
      fontSize: 30,
      opacity: 0.4,
      rotation: 90,
      color: { r: 1, g: 0, b: 0.25 },
      position: 'bottom-left',
    };
    const answer = await addTextWatermark(await pagePdf(undefined, 3), options);
    for (const index of [0, 1, 2]) {
      const drawn = await lastDrawnText(answer, index);
      expect(drawn).toMatchObject({ text: 'Grüße \x96 50 \x80', size: 30, opacity: 0.4, color: [1, 0, 0.25], x: 40, y: 40 });
      drawn.matrix.forEach((v, i) => expect(v).toBeCloseTo([0, 1, -1, 0][i], 6));
    }
  });

  it.each([
    ['a text wider than the page, at a negative x', 'WIDE WATERMARK TEXT', 100, (x: number) => expect(x).toBeLessThan(0)],
    ['an empty text', '', 100, (x: number) => expect(x).toBeCloseTo(50, 4)],
  ])('draws %s', async (_, text, width, checkX) => {
    const drawn = await lastDrawnText(await addTextWatermark(await pagePdf([0, 0, width, 300]), { text }));
    expect(drawn.text).toBe(text);
    checkX(drawn.x);
  });

  // Page space does not have to start at (0, 0); the watermark must still land on the page.
  it('places the text inside a media box whose origin is not (0, 0)', async () => {
    const bytes = await pagePdf([1000, -500, 600, 800]);
    const drawn = await lastDrawnText(await addTextWatermark(bytes, { text: 'AB', fontSize: 20, position: 'top-right' }));
    expect(drawn.x).toBeCloseTo(1000 + 600 - 28.88 - 40, 4);
    expect(drawn.y).toBeCloseTo(-500 + 800 - 40 - 20, 4);
  });

  it.each<[string, WatermarkOptions]>([
    ['Cyrillic', { text: 'Привет' }],
    ['an arrow', { text: 'A → B' }],
    ['an emoji', { text: 'ok 👍' }],
    ['opacity above 1', { opacity: 1.5 }],
    ['a colour component below 0', { color: { r: -0.1, g: 0, b: 0 } }],
  ])('fails on %s', async (_, options) => {
    await expect(addTextWatermark(await pagePdf(), options)).rejects.toThrow();
  });
});

describe('compressDocument', () => {
  it('re-saves the pages with object streams, smaller than a plain save', async () => {
    const data = await numberedPdf(30);
    const plain = await (await load(data)).save({ useObjectStreams: false });
    const answer = await compressDocument(plain);
    expect(await markers(answer)).toEqual(range(1, 30));
    expect(new TextDecoder('latin1').decode(answer)).toContain('/ObjStm');
    expect(answer.length).toBeLessThan(plain.length);
  });

  it('keeps a document without pages without pages', async () => {
    expect((await load(await compressDocument(await emptyPdf()))).getPageCount()).toBe(0);
  });
});

describe('every operation', () => {
  const operations: Array<[string, (data: Uint8Array) => Promise<unknown>]> = [
    ['mergeDocuments', (d) => mergeDocuments([{ data: d }])],
    ['splitDocument', (d) => splitDocument(d, 'individual')],
    ['copyPagesInOrder', (d) => copyPagesInOrder(d, [1, 0])],
    ['extractPages', (d) => extractPages(d, [2])],
    ['rotatePages', (d) => rotatePages(d, [1], 90)],
    ['addTextWatermark', (d) => addTextWatermark(d, { text: 'X' })],
    ['compressDocument', (d) => compressDocument(d)],
  ];

  it.each(operations)('%s leaves its input bytes as they were and logs nothing', async (_, run) => {
    const logged = (['log', 'info', 'warn', 'error', 'debug'] as const).map((m) => vi.spyOn(console, m));
    const data = await numberedPdf(2);
    const copy = data.slice();
    await run(data);
    expect(data).toEqual(copy);
    for (const spy of logged) expect(spy).not.toHaveBeenCalled();
  });

  it.each(operations)('%s refuses an encrypted document', async (_, run) => {
    await expect(run(await encryptedPdf())).rejects.toThrow(/encrypted/);
  });

  it.each(operations)('%s fails on bytes that are no PDF', async (_, run) => {
    await expect(run(new TextEncoder().encode('not a pdf at all'))).rejects.toThrow();
  });
});
