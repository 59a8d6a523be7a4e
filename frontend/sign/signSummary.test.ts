import { beforeAll, describe, expect, it } from 'vitest';
import i18n from '../i18n';
import { summaryRows } from './signSummary';
import { signInitialState, type CertificateRecord } from './signStore';

const t = i18n.t.bind(i18n);
const work: CertificateRecord = {
  subject: 'CN=Test Signer',
  display_name: 'Work',
  issuer: 'Root CA',
  thumbprint: 'AB',
  not_after: '2099-01-01T00:00:00',
  not_before: '2020-01-01T00:00:00',
  friendly_name: 'Work',
  has_private_key: true,
};

beforeAll(async () => {
  await i18n.changeLanguage('en');
});

describe('summaryRows', () => {
  const rows = (change: Partial<typeof signInitialState>, cert?: CertificateRecord, tab = { numPages: 9, currentPage: 4 }) =>
    summaryRows({ ...signInitialState, ...change }, cert, tab, t).map((r) => [r.label, r.value]);

  it('with a system certificate shows its issuer and uses it over a chosen file', () => {
    expect(
      rows({ importedCertFile: { name: 'id.pfx' }, signerName: 'Ann', signerReason: 'Approval', signerLocation: ' ' }, work),
    ).toEqual([
      ['Certificate', 'Work'],
      ['Issued by', 'Root CA'],
      ['Signer Name', 'Ann'],
      ['Signature position', 'Bottom-right corner'],
      ['Pages', '9'],
      ['Reason', 'Approval'],
      ['Location', ' '],
    ]);
  });

  it('falls back to the file name and to dashes, and reads the pages of each mode', () => {
    expect(rows({ importedCertFile: { name: 'id.pfx' }, usePresetPosition: false, pageMode: 'custom', customPages: '1-3, 5' })).toEqual([
      ['Certificate', 'id.pfx'],
      ['Signer Name', '—'],
      ['Signature position', 'Custom position'],
      ['Pages', '1, 2, 3, 5'],
    ]);
    const pagesRow = (change: Partial<typeof signInitialState>, tab?: { numPages: number; currentPage: number }) =>
      rows(change, undefined, tab).find(([label]) => label === 'Pages')![1];
    expect(rows({})[0]).toEqual(['Certificate', '—']);
    expect(pagesRow({ pageMode: 'current' }, { numPages: 1, currentPage: 1 })).toBe('All (1)');
    expect(pagesRow({ pageMode: 'all' })).toBe('All (9)');
    expect(pagesRow({ pageMode: 'custom', customPages: '12' })).toBe('');
    expect(pagesRow({ pageMode: 'current' })).toBe('4');
  });
});
