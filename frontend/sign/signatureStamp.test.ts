import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFRawStream, PDFRef, StandardFonts, decodePDFRawStream } from 'pdf-lib';
import { useAppStore } from '../shell/appStore';
import { FALLBACK_FONTS } from './stampFonts';

// The host reads the machine's font files; here they are read from the same disk.
const host = vi.hoisted(() => ({ reads: [] as string[] }));
vi.mock('../bridge/core', () => ({
  invoke: async (cmd: string, args: { path: string }) => {
    if (cmd !== 'read_pdf_bytes') throw `unexpected ${cmd}`;
    host.reads.push(args.path);
    return new Uint8Array(readFileSync(args.path));
  },
}));

const { applySignatureStamp, certificateLine, stampBox, stampOperations, visibleArea } = await import('./signatureStamp');
type StampTexts = import('./signatureStamp').StampTexts;
import { useSignStore, type CertificateRecord } from './signStore';

const sign = () => useSignStore.getState();
const app = () => useAppStore.getState();

const work: CertificateRecord = {
  subject: 'CN=Test Signer, O=Acme',
  display_name: 'Work',
  issuer: 'Root CA',
  thumbprint: '0123456789ABCDEF0123456789ABCDEF01234567',
  not_after: '2099-01-01T00:00:00',
  not_before: '2020-01-01T00:00:00',
  friendly_name: 'Work',
  has_private_key: true,
};

describe('stamp geometry', () => {
  it.each([
    ['the preset on a Letter page', 612, 792, true, null, { x: 322, y: 30, w: 260, h: 80 }],
    ['the preset on a page narrower than 290 pt starts left of it', 200, 300, true, null, { x: -90, y: 30, w: 260, h: 80 }],
    ['a drawn box laid on by its percentages', 600, 800, false, { x: 10, y: 20, width: 50, height: 25 }, { x: 60, y: 440, w: 300, h: 200 }],
    ['a small drawn box grows right and up from its bottom-left corner', 600, 800, false, { x: 90, y: 95, width: 5, height: 4 }, { x: 540, y: 8, w: 180, h: 60 }],
    ['the drawn position without a box falls back on the preset', 612, 792, false, null, { x: 322, y: 30, w: 260, h: 80 }],
    ['a box ignored while the preset is on', 612, 792, true, { x: 10, y: 10, width: 50, height: 50 }, { x: 322, y: 30, w: 260, h: 80 }],
  ])('%s', (_what, w, h, preset, rect, box) => {
    const got = stampBox({ x: 0, y: 0, width: w, height: h }, preset, rect);
    for (const k of ['x', 'y', 'w', 'h'] as const) expect(got[k]).toBeCloseTo(box[k], 6);
  });

  it.each([
    ['the preset from the corner of a page whose boxes start at 100, 100', true, null, { x: 422, y: 130, w: 260, h: 80 }],
    ['a drawn box from the same corner', false, { x: 10, y: 20, width: 50, height: 25 }, { x: 161.2, y: 535.6, w: 306, h: 198 }],
  ])('%s', (_what, preset, rect, box) => {
    const got = stampBox({ x: 100, y: 100, width: 612, height: 792 }, preset, rect);
    for (const k of ['x', 'y', 'w', 'h'] as const) expect(got[k]).toBeCloseTo(box[k], 6);
  });

  const media = { x: 100, y: 100, width: 612, height: 792 };
  it.each([
    ['a page without a crop box shows its media box', media, media],
    ['a crop box within the media box', { x: 150, y: 200, width: 300, height: 400 }, { x: 150, y: 200, width: 300, height: 400 }],
    ['a crop box reaching past the media box is cut to it', { x: 0, y: 0, width: 300, height: 300 }, { x: 100, y: 100, width: 200, height: 200 }],
    ['corners given the other way round', { x: 450, y: 600, width: -300, height: -400 }, { x: 150, y: 200, width: 300, height: 400 }],
    ['a crop box outside the media box leaves the media box', { x: 0, y: 0, width: 50, height: 50 }, media],
  ])('visible area: %s', (_what, crop, area) => {
    expect(visibleArea(media, crop)).toEqual(area);
  });

  const texts = (reason: string, location: string): StampTexts => ({ signerName: 'Ann', reason, location, date: 'D', certLine: 'Cert: C' });
  const lines = (t: StampTexts) =>
    stampOperations({ x: 100, y: 50, w: 200, h: 60 }, t).flatMap((op) => (op.kind === 'text' ? [[op.text, op.x, op.y, op.size, op.bold]] : []));

  it('draws frame, strip and rule, then the text lines at their baselines', () => {
    const ops = stampOperations({ x: 100, y: 50, w: 200, h: 60 }, texts('', ''));
    expect(ops.filter((o) => o.kind === 'rect').map((o) => o.kind === 'rect' && [o.x, o.y, o.width, o.height, o.borderWidth])).toEqual([
      [100, 50, 200, 60, 1.5],
      [100, 50, 5, 60, undefined],
      [112, 90, 176, 0.5, undefined],
    ]);
    expect(lines(texts('', ''))).toEqual([
      ['DIGITALLY SIGNED', 112, 94, 7, true],
      ['By: Ann', 112, 78, 7.5, true],
      ['Date: D', 112, 66, 6.5, false],
      ['Cert: C', 112, 55, 5.5, false],
    ]);
    // At the minimum height the reason line falls below the certificate line, the location below the box.
    expect(lines(texts(' ', 'Madrid')).slice(3, 5)).toEqual([
      ['Reason:  ', 112, 54, 6.5, false],
      ['Location: Madrid', 112, 44, 6.5, false],
    ]);
    expect(lines(texts('', 'Madrid'))[3]).toEqual(['Location: Madrid', 112, 54, 6.5, false]);
  });

  it('names the certificate by issuer, else thumbprint, else the fallback name', () => {
    expect(certificateLine(work, null)).toBe('Cert: Root CA');
    expect(certificateLine({ ...work, issuer: '' }, null)).toBe('ID: 0123456789ABCDEF...');
    expect(certificateLine({ ...work, issuer: '', thumbprint: '' }, null)).toBe('Cert: Work');
    expect(certificateLine(undefined, { name: 'Firma.PFX' })).toBe('Cert: Firma');
    expect(certificateLine(undefined, null)).toBe('Cert: Unknown');
  });
});

/** Every text a page shows, from its content streams, in drawing order. */
async function pageTexts(bytes: Uint8Array): Promise<string[][]> {
  const doc = await PDFDocument.load(bytes);
  return doc.getPages().map((page) => {
    const contents = page.node.Contents();
    const streams = contents instanceof PDFArray ? contents.asArray() : contents ? [contents] : [];
    return streams.flatMap((ref) => {
      const stream = doc.context.lookup(ref as PDFRef);
      if (!(stream instanceof PDFRawStream)) return [];
      const ops = new TextDecoder('latin1').decode(decodePDFRawStream(stream).decode());
      return [...ops.matchAll(/<([0-9A-Fa-f]*)> Tj/g)].map((m) => Buffer.from(m[1], 'hex').toString('latin1'));
    });
  });
}

async function documentOf(pages: number): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i++) doc.addPage([400, 500]);
  return doc.save();
}

describe('applySignatureStamp', () => {
  beforeEach(() => {
    useAppStore.setState(useAppStore.getInitialState(), true);
    sign().reset();
  });
  afterEach(() => vi.restoreAllMocks());

  it('stamps the listed pages that exist with one date, embeds each font once and replaces the tab', async () => {
    const original = await documentOf(3);
    app().addTab({ name: 'a.pdf', path: '/a.pdf', data: original, numPages: 3 });
    useSignStore.setState({
      systemCerts: [work],
      selectedCertThumbprint: work.thumbprint,
      signerName: 'Ann Lee',
      signerReason: 'Approval',
      pageMode: 'custom',
      customPages: '3, 1, 7',
    });
    const embed = vi.spyOn(PDFDocument.prototype, 'embedFont');
    await applySignatureStamp();

    expect(sign()).toMatchObject({ signed: true, signing: false, signError: null });
    expect(embed.mock.calls.map((c) => c[0])).toEqual([StandardFonts.Helvetica, StandardFonts.HelveticaBold]);
    const tab = app().getActiveTab()!;
    expect(tab.data).not.toBe(original);
    expect(tab.numPages).toBe(3);
    const texts = await pageTexts(tab.data);
    expect(texts[1]).toEqual([]);
    expect(texts[0]).toEqual(texts[2]);
    expect(texts[0]).toEqual(['DIGITALLY SIGNED', 'By: Ann Lee', expect.stringMatching(/^Date: .+/), 'Reason: Approval', 'Cert: Root CA']);
    // The fonts are resources of the document once, shared by every stamped page.
    const doc = await PDFDocument.load(tab.data);
    const fonts = doc.context.enumerateIndirectObjects().filter(([, o]) => o.toString().includes('/Type /Font'));
    expect(fonts).toHaveLength(2);
  });

  it('draws names and dates outside WinAnsi in the machine\'s fonts, as subsets, and the rest in the standard ones', async () => {
    vi.spyOn(Date.prototype, 'toLocaleString').mockReturnValue('17/12/2026, 11:30:00 π.μ.');
    const cases = [
      {
        signerName: 'Łukasz Żółć',
        signerLocation: 'Kraków',
        fonts: [FALLBACK_FONTS.bold[0], FALLBACK_FONTS.regular[0]],
        standard: ['DIGITALLY SIGNED', 'Location: Kraków', 'Cert: id'],
      },
      {
        signerName: '山田太郎',
        signerLocation: 'Αθήνα',
        fonts: [FALLBACK_FONTS.bold[0], FALLBACK_FONTS.bold[1], FALLBACK_FONTS.regular[0]],
        standard: ['DIGITALLY SIGNED', 'Cert: id'],
      },
    ];
    const dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-stamp-'));
    try {
      for (const c of cases) {
        useAppStore.setState(useAppStore.getInitialState(), true);
        sign().reset();
        host.reads = [];
        app().addTab({ name: 'a.pdf', path: '/a.pdf', data: await documentOf(1), numPages: 1 });
        useSignStore.setState({ importedCertFile: { name: 'id.p12' }, certSource: 'file', signerName: c.signerName, signerLocation: c.signerLocation });
        await applySignatureStamp();
        expect(sign()).toMatchObject({ signed: true, signError: null });

        const file = path.join(dir, 'stamped.pdf');
        writeFileSync(file, app().getActiveTab()!.data);
        const text = execFileSync('pdftotext', ['-raw', file, '-']).toString();
        expect(text).toContain(`By: ${c.signerName}`);
        expect(text).toContain('Date: 17/12/2026, 11:30:00 π.μ.');
        expect(text).toContain(`Location: ${c.signerLocation}`);
        // The texts the standard fonts can draw stay in them.
        const inStandardFonts = (await pageTexts(app().getActiveTab()!.data))[0].filter((t) => /^[ -~\u00a0-\u00ff]+$/.test(t));
        expect(inStandardFonts).toEqual(c.standard);

        // Each machine font read once, and only the glyphs drawn go into the document.
        expect([...new Set(host.reads)].sort()).toEqual([...new Set(c.fonts)].sort());
        const doc = await PDFDocument.load(app().getActiveTab()!.data);
        const programs = doc.context
          .enumerateIndirectObjects()
          .flatMap(([, o]) => (o instanceof PDFDict && o.get(PDFName.of('FontFile2')) ? [o.lookup(PDFName.of('FontFile2'))] : []))
          .filter((program): program is PDFRawStream => program instanceof PDFRawStream);
        expect(programs.length).toBe(new Set(c.fonts).size);
        for (const program of programs) expect(program.contents.length).toBeLessThan(60_000);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    // Reading and parsing a 4 MB font takes a while on a loaded machine.
  }, 60000);

  it('reads no font of the machine for texts the standard fonts draw', async () => {
    host.reads = [];
    app().addTab({ name: 'a.pdf', path: '/a.pdf', data: await documentOf(1), numPages: 1 });
    useSignStore.setState({ importedCertFile: { name: 'id.p12' }, certSource: 'file', signerName: 'Jürgen Müßig', signerReason: 'Café' });
    await applySignatureStamp();
    expect(sign().signed).toBe(true);
    expect(host.reads).toEqual([]);
    expect((await pageTexts(app().getActiveTab()!.data))[0].slice(0, 2)).toEqual(['DIGITALLY SIGNED', 'By: Jürgen Müßig']);
  });

  it('stamps inside the visible box of a page whose boxes start at 100, 100', async () => {
    const doc = await PDFDocument.create();
    const page = doc.addPage([612, 792]);
    page.setMediaBox(100, 100, 612, 792);
    page.setCropBox(100, 100, 612, 792);
    app().addTab({ name: 'a.pdf', path: '/a.pdf', data: await doc.save(), numPages: 1 });
    useSignStore.setState({ signerName: 'Ann' });
    const rect = vi.spyOn((await import('pdf-lib')).PDFPage.prototype, 'drawRectangle');
    await applySignatureStamp();
    expect(rect.mock.calls[0][0]).toMatchObject({ x: 422, y: 130, width: 260, height: 80 });
  });

  it('bytes that are no PDF fail with the library message', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    app().addTab({ name: 'a.pdf', path: '/a.pdf', data: new Uint8Array([1, 2, 3]), numPages: 1 });
    useSignStore.setState({ signerName: 'Ann' });
    await applySignatureStamp();
    expect(sign().signError).toBeTruthy();
    expect(sign().signError).not.toBe('Failed to sign PDF');
  });

  it('updates no tab when another became active meanwhile, and no wizard that was closed', async () => {
    const first = await documentOf(1);
    app().addTab({ name: 'a.pdf', path: '/a.pdf', data: first, numPages: 1 });
    useSignStore.setState({ signerName: 'Ann' });
    const run = applySignatureStamp();
    expect(sign().signing).toBe(true);
    app().addTab({ name: 'b.pdf', path: '/b.pdf', data: await documentOf(2), numPages: 2 });
    await run;
    expect(app().tabs[0].data).toBe(first);
    expect(sign()).toMatchObject({ signed: false, signing: false });

    app().setActiveTab(app().tabs[0].id);
    const again = applySignatureStamp();
    sign().reset();
    await again;
    // The closed wizard's state stays as the reset left it; the tab that was active still gets its stamp.
    expect(sign()).toMatchObject({ signing: false, signed: false, signerName: '' });
    expect((await pageTexts(app().tabs[0].data))[0][1]).toBe('By: Ann');
  });

  it('a custom list without pages still saves and replaces the tab', async () => {
    const original = await documentOf(2);
    app().addTab({ name: 'a.pdf', path: '/a.pdf', data: original, numPages: 2 });
    useSignStore.setState({ signerName: 'Ann', pageMode: 'custom', customPages: '9' });
    await applySignatureStamp();
    expect(sign().signed).toBe(true);
    expect(app().getActiveTab()!.data).not.toBe(original);
    expect(await pageTexts(app().getActiveTab()!.data)).toEqual([[], []]);
  });
});
