import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../bridge/core', () => ({ invoke: host.invoke }));

import { canProceed, canSign, certFileBaseName, signInitialState, useSignStore, type CertificateRecord } from './signStore';

const state = () => useSignStore.getState();

export const cert = (thumbprint: string, display_name: string, extra: Partial<CertificateRecord> = {}): CertificateRecord => ({
  subject: `CN=${display_name}`,
  display_name,
  issuer: 'Root CA',
  thumbprint,
  not_after: '2099-01-01T00:00:00',
  not_before: '2020-01-01T00:00:00',
  friendly_name: '',
  has_private_key: true,
  ...extra,
});

beforeEach(() => {
  state().reset();
  host.invoke.mockReset();
});
afterEach(() => vi.restoreAllMocks());

describe('signStore', () => {
  it('canProceed follows only the current source, canSign also needs a name that is not all blanks', () => {
    const file = { name: 'id.pfx' };
    const cases: [Parameters<typeof canSign>[0], boolean, boolean][] = [
      [{ certSource: 'system', selectedCertThumbprint: null, importedCertFile: file, signerName: 'Ann' }, false, false],
      [{ certSource: 'system', selectedCertThumbprint: 'AB', importedCertFile: null, signerName: 'Ann' }, true, true],
      [{ certSource: 'file', selectedCertThumbprint: 'AB', importedCertFile: null, signerName: 'Ann' }, false, false],
      [{ certSource: 'file', selectedCertThumbprint: null, importedCertFile: file, signerName: ' Ann ' }, true, true],
      [{ certSource: 'file', selectedCertThumbprint: null, importedCertFile: file, signerName: '  \t ' }, true, false],
      [{ certSource: 'system', selectedCertThumbprint: 'AB', importedCertFile: null, signerName: '' }, true, false],
    ];
    for (const [s, proceed, sign] of cases) {
      expect([canProceed(s), canSign(s)], JSON.stringify(s)).toEqual([proceed, sign]);
    }
  });

  it('selecting fills an empty signer name only; deselecting keeps it', () => {
    useSignStore.setState({ systemCerts: [cert('A1', 'Work'), cert('B2', 'Other')] });
    state().selectCert('A1');
    expect(state()).toMatchObject({ selectedCertThumbprint: 'A1', signerName: 'Work' });
    state().selectCert(null);
    expect(state()).toMatchObject({ selectedCertThumbprint: null, signerName: 'Work' });
    state().setSignerName('  ');
    state().selectCert('B2');
    expect(state().signerName).toBe('  ');
    expect(state().getSelectedCert()?.display_name).toBe('Other');
    state().selectCert('nope');
    expect(state().getSelectedCert()).toBeUndefined();
  });

  it('a chosen file fills an empty name with its name less one .pfx or .p12 ending', () => {
    state().setImportedCertFile({ name: 'Firma.Personal.P12' });
    expect(state().signerName).toBe('Firma.Personal');
    state().setImportedCertFile({ name: 'other.pfx' });
    expect(state().signerName).toBe('Firma.Personal');
    expect(['a.pfx.pfx', 'a.PFX', 'a.p12x', 'p12'].map(certFileBaseName)).toEqual(['a.pfx', 'a', 'a.p12x', 'p12']);
  });

  it('loads the list, keeps the old one while loading, and keeps the failure text', async () => {
    host.invoke.mockResolvedValueOnce([cert('A1', 'Work')]);
    await state().loadSystemCerts();
    expect(host.invoke).toHaveBeenCalledWith('list_system_certificates');
    expect(state()).toMatchObject({ loadingCerts: false, certsError: null });
    expect(state().systemCerts.map((c) => c.thumbprint)).toEqual(['A1']);

    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail!: (e: unknown) => void;
    host.invoke.mockReturnValueOnce(new Promise((_, reject) => (fail = reject)));
    const running = state().loadSystemCerts();
    expect(state()).toMatchObject({ loadingCerts: true, certsError: null });
    expect(state().systemCerts).toHaveLength(1);
    fail('PowerShell error: boom');
    await running;
    expect(state()).toMatchObject({ loadingCerts: false, certsError: 'PowerShell error: boom' });
    expect(errors).toHaveBeenCalledWith('Failed to load system certificates:', 'PowerShell error: boom');

    host.invoke.mockRejectedValueOnce('');
    await state().loadSystemCerts();
    expect(state().certsError).toBe('Error loading certificates');
  });

  it('a listing that ends after a reset leaves the fresh state alone', async () => {
    let answer!: (v: CertificateRecord[]) => void;
    host.invoke.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const running = state().loadSystemCerts();
    state().reset();
    answer([cert('A1', 'Work')]);
    await running;
    const { reset: _r, ...fields } = state();
    expect(Object.fromEntries(Object.entries(fields).filter(([, v]) => typeof v !== 'function'))).toEqual(signInitialState);
  });
});
