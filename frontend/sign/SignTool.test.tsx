// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, configure, fireEvent, render, waitFor } from '@testing-library/react';
import { PDFDocument } from 'pdf-lib';

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../bridge/core', () => ({ invoke: host.invoke }));

import i18n from '../i18n';
import { useAppStore } from '../shell/appStore';
import { SignTool } from './SignTool';
import { useSignStore, type CertificateRecord } from './signStore';

configure({ asyncUtilTimeout: 10000 });

const cert = (thumbprint: string, display_name: string, not_after = '2099-01-01T00:00:00'): CertificateRecord => ({
  subject: `CN=${display_name}`,
  display_name,
  issuer: 'Root CA',
  thumbprint,
  not_after,
  not_before: '2098-01-01T00:00:00',
  friendly_name: '',
  has_private_key: true,
});

function renderWizard() {
  const view = render(<SignTool />);
  const q = <T extends HTMLElement = HTMLElement>(sel: string) => view.container.querySelector<T>(sel);
  const all = (sel: string) => [...view.container.querySelectorAll<HTMLElement>(sel)];
  const button = (text: string) => all('button').find((b) => b.textContent === text) as HTMLButtonElement | undefined;
  return { ...view, q, all, button };
}

beforeEach(async () => {
  useAppStore.setState(useAppStore.getInitialState(), true);
  useSignStore.getState().reset();
  host.invoke.mockReset();
  await i18n.changeLanguage('en');
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// Rendering with animations is slow on a loaded machine; these are not timing tests.
describe('SignTool', { timeout: 30000 }, () => {
  it('lists on opening, selects and deselects, refuses expired cards and resets when removed', async () => {
    host.invoke.mockResolvedValue([cert('A1', 'Work'), cert('B2', 'Old', '2001-05-06T07:08:09')]);
    const ui = renderWizard();
    expect(host.invoke).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(ui.all('.sign-cert-card')).toHaveLength(2));
    const [work, old] = ui.all('.sign-cert-card');
    expect(old.classList.contains('expired')).toBe(true);
    expect(old.querySelector('.sign-cert-card-expiry')!.textContent).toBe('⚠ Expired');
    expect(work.querySelector('.sign-cert-card-expiry')!.textContent).toBe(`Valid until ${new Date(2099, 0, 1).toLocaleDateString()}`);
    expect(ui.button('Next')!.disabled).toBe(true);

    fireEvent.click(old);
    expect(useSignStore.getState().selectedCertThumbprint).toBeNull();
    fireEvent.click(work);
    expect(useSignStore.getState()).toMatchObject({ selectedCertThumbprint: 'A1', signerName: 'Work' });
    expect(ui.all('.sign-cert-card')[0].classList.contains('selected')).toBe(true);
    expect(ui.button('Next')!.disabled).toBe(false);
    fireEvent.click(ui.all('.sign-cert-card')[0]);
    expect(useSignStore.getState()).toMatchObject({ selectedCertThumbprint: null, signerName: 'Work' });

    ui.unmount();
    expect(useSignStore.getState()).toMatchObject({ systemCerts: [], signerName: '' });
    renderWizard();
    expect(host.invoke).toHaveBeenCalledTimes(2);
  });

  it('shows the fixed error with Retry, the empty view, and lists again only for an empty list', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.invoke.mockRejectedValueOnce('PowerShell error: secret detail');
    const ui = renderWizard();
    await waitFor(() => expect(ui.q('.sign-cert-error')).not.toBeNull());
    expect(ui.q('.sign-cert-error')!.textContent).toBe('Error loading system certificatesRetry');
    // Switching sources does not repeat a failed listing.
    fireEvent.click(ui.button('Import file')!);
    fireEvent.click(ui.button('System store')!);
    expect(host.invoke).toHaveBeenCalledTimes(1);

    host.invoke.mockResolvedValue([]);
    fireEvent.click(ui.button('Retry')!);
    await waitFor(() => expect(ui.q('.sign-cert-empty')).not.toBeNull());
    fireEvent.click(ui.button('Import file')!);
    fireEvent.click(ui.button('System store')!);
    await waitFor(() => expect(host.invoke).toHaveBeenCalledTimes(3));
  });

  it('takes a certificate file by name, with a password that shows on request', async () => {
    host.invoke.mockResolvedValue([]);
    const ui = renderWizard();
    fireEvent.click(ui.button('Import file')!);
    const input = ui.q<HTMLInputElement>('input[type=file]')!;
    expect(input.accept).toBe('.pfx,.p12,application/pkcs12');
    const file = new File(['not read'], 'Firma.P12');
    fireEvent.change(input, { target: { files: [file] } });
    expect(useSignStore.getState()).toMatchObject({ importedCertFile: { name: 'Firma.P12' }, signerName: 'Firma' });
    expect(ui.q('.sign-upload-area-text')!.textContent).toBe('Firma.P12');
    const password = ui.q<HTMLInputElement>('.sign-password-wrapper .sign-input')!;
    expect(password.type).toBe('password');
    fireEvent.change(password, { target: { value: 'pw' } });
    fireEvent.click(ui.q('.sign-password-toggle')!);
    expect(ui.q<HTMLInputElement>('.sign-password-wrapper .sign-input')!.type).toBe('text');
    expect(useSignStore.getState().certPassword).toBe('pw');
    expect(ui.button('Next')!.disabled).toBe(false);
  });

  it('walks placement and confirm, signs, and ends on the success view with Close alone', async () => {
    const doc = await PDFDocument.create();
    doc.addPage([300, 400]);
    doc.addPage([300, 400]);
    const data = await doc.save();
    act(() => useAppStore.getState().addTab({ name: 'a.pdf', path: '/a.pdf', data, numPages: 2 }));
    host.invoke.mockResolvedValue([cert('A1', 'Work')]);
    const ui = renderWizard();
    await waitFor(() => expect(ui.all('.sign-cert-card')).toHaveLength(1));
    fireEvent.click(ui.all('.sign-cert-card')[0]);
    fireEvent.click(ui.button('Next')!);
    await waitFor(() => expect(ui.q('.sign-placement-options')).not.toBeNull());
    expect(ui.all('.sign-step-item').map((s) => s.className)).toEqual(['sign-step-item past', 'sign-step-item active', 'sign-step-item']);

    // Drawing: a box of at most 3 % × 2 % is dropped, a larger one is kept and chooses the drawn position.
    fireEvent.click(ui.button('✏️Custom position')!);
    const area = ui.q('.sign-draw-preview')!;
    const page = ui.q('.sign-draw-preview-page')!;
    page.getBoundingClientRect = () => ({ left: 0, top: 0, width: 100, height: 200, right: 100, bottom: 200, x: 0, y: 0, toJSON() {} });
    fireEvent.mouseDown(area, { clientX: 10, clientY: 10 });
    fireEvent.mouseUp(area, { clientX: 12, clientY: 12 });
    expect(useSignStore.getState().signatureRect).toBeNull();
    fireEvent.mouseDown(area, { clientX: 50, clientY: 150 });
    fireEvent.mouseMove(area, { clientX: 150, clientY: 180 });
    fireEvent.mouseLeave(area);
    expect(useSignStore.getState()).toMatchObject({ signatureRect: { x: 50, y: 75, width: 50, height: 15 }, usePresetPosition: false });

    fireEvent.click(ui.button('All pages')!);
    fireEvent.change(ui.q('.sign-input-reason')!, { target: { value: 'Approval' } });
    fireEvent.click(ui.button('Next')!);
    await waitFor(() => expect(ui.q('.sign-summary')).not.toBeNull());
    expect(ui.all('.sign-summary-row').map((r) => r.textContent)).toEqual([
      'CertificateWork',
      'Issued byRoot CA',
      'Signer NameWork',
      'Signature positionCustom position',
      'PagesAll (2)',
      'ReasonApproval',
    ]);
    expect(ui.q('.sign-badge-mock-name')!.textContent).toBe('By: Work');

    fireEvent.click(ui.button('Sign PDF')!);
    await waitFor(() => expect(ui.q('.sign-success')).not.toBeNull());
    expect(ui.q('.sign-steps-bar')).toBeNull();
    expect(ui.all('.tool-modal-footer button').map((b) => b.textContent)).toEqual(['Close']);
    fireEvent.click(ui.button('Close')!);
    expect(useAppStore.getState().activeTool).toBeNull();
  });
});
