import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PDFArray, PDFDocument, PDFRawStream, PDFRef, StandardFonts, decodePDFRawStream } from 'pdf-lib';
import { useAppStore } from '../shell/appStore';
import { applySignatureStamp, certificateLine, stampBox, stampOperations, type StampTexts } from './signatureStamp';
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
    const got = stampBox(w, h, preset, rect);
    for (const k of ['x', 'y', 'w', 'h'] as const) expect(got[k]).toBeCloseTo(box[k], 6);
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

  it('a name outside WinAnsi fails with the library message and leaves the tab alone', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const original = await documentOf(1);
    app().addTab({ name: 'a.pdf', path: '/a.pdf', data: original, numPages: 1 });
    useSignStore.setState({ importedCertFile: { name: 'id.p12' }, certSource: 'file', signerName: 'Łukasz 名' });
    await applySignatureStamp();
    expect(sign().signed).toBe(false);
    expect(sign().signing).toBe(false);
    expect(sign().signError).toMatch(/cannot encode/i);
    expect(app().getActiveTab()!.data).toBe(original);
    expect(errors.mock.calls[0][0]).toBe('Signing failed:');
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
