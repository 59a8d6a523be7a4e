import { create } from 'zustand';
import { invoke } from '../bridge/core';
import type { PercentRect } from '../viewer/annotationStore';

/** One certificate with a private key, as `list_system_certificates` answers it. */
export interface CertificateRecord {
  subject: string;
  display_name: string;
  issuer: string;
  thumbprint: string;
  not_after: string;
  not_before: string;
  friendly_name: string;
  has_private_key: boolean;
}

export type SignStepKey = 'certificate' | 'placement' | 'confirm';
export type CertSource = 'system' | 'file';
export type PageMode = 'current' | 'last' | 'all' | 'custom';

export interface SignStep {
  key: SignStepKey;
  label: string;
  icon: 'key-round' | 'map-pin' | 'shield-check';
}

export const signSteps: SignStep[] = [
  { key: 'certificate', label: 'signTool.stepCertificate', icon: 'key-round' },
  { key: 'placement', label: 'signTool.stepPlacement', icon: 'map-pin' },
  { key: 'confirm', label: 'signTool.stepConfirm', icon: 'shield-check' },
];

/** A chosen certificate file: only its name is ever used, its contents are never read. */
export interface CertFile {
  name: string;
}

export interface SignFields {
  step: SignStepKey;
  certSource: CertSource;
  systemCerts: CertificateRecord[];
  loadingCerts: boolean;
  certsError: string | null;
  selectedCertThumbprint: string | null;
  importedCertFile: CertFile | null;
  certPassword: string;
  signatureRect: PercentRect | null;
  pageMode: PageMode;
  customPages: string;
  usePresetPosition: boolean;
  signerName: string;
  signerReason: string;
  signerLocation: string;
  signing: boolean;
  signed: boolean;
  signError: string | null;
}

export interface SignState extends SignFields {
  setStep: (step: SignStepKey) => void;
  setCertSource: (source: CertSource) => void;
  setCertPassword: (password: string) => void;
  setSignatureRect: (rect: PercentRect | null) => void;
  setPageMode: (mode: PageMode) => void;
  setCustomPages: (pages: string) => void;
  setUsePresetPosition: (preset: boolean) => void;
  setSignerName: (name: string) => void;
  setSignerReason: (reason: string) => void;
  setSignerLocation: (location: string) => void;
  setSigning: (signing: boolean) => void;
  setSigned: (signed: boolean) => void;
  setSignError: (error: string | null) => void;
  loadSystemCerts: () => Promise<void>;
  selectCert: (thumbprint: string | null) => void;
  setImportedCertFile: (file: CertFile | null) => void;
  getSelectedCert: () => CertificateRecord | undefined;
  reset: () => void;
}

export const signInitialState: SignFields = {
  step: 'certificate',
  certSource: 'system',
  systemCerts: [],
  loadingCerts: false,
  certsError: null,
  selectedCertThumbprint: null,
  importedCertFile: null,
  certPassword: '',
  signatureRect: null,
  pageMode: 'last',
  customPages: '',
  usePresetPosition: true,
  signerName: '',
  signerReason: '',
  signerLocation: '',
  signing: false,
  signed: false,
  signError: null,
};

/** The file's name less one final ".pfx" or ".p12" in any letter case. */
export function certFileBaseName(name: string): string {
  return name.replace(/\.(pfx|p12)$/i, '');
}

// Bumped by every reset, so that work started before a closing (a listing, a stamp) can tell that the
// wizard it belonged to is gone and leave the fresh state alone.
let session = 0;

/** The number of resets so far; work that outlives its wizard compares it before writing. */
export function signSession(): number {
  return session;
}

export const useSignStore = create<SignState>()((set, get) => ({
  ...signInitialState,

  setStep: (step) => set({ step }),
  setCertSource: (certSource) => set({ certSource }),
  setCertPassword: (certPassword) => set({ certPassword }),
  setSignatureRect: (signatureRect) => set({ signatureRect }),
  setPageMode: (pageMode) => set({ pageMode }),
  setCustomPages: (customPages) => set({ customPages }),
  setUsePresetPosition: (usePresetPosition) => set({ usePresetPosition }),
  setSignerName: (signerName) => set({ signerName }),
  setSignerReason: (signerReason) => set({ signerReason }),
  setSignerLocation: (signerLocation) => set({ signerLocation }),
  setSigning: (signing) => set({ signing }),
  setSigned: (signed) => set({ signed }),
  setSignError: (signError) => set({ signError }),

  loadSystemCerts: async () => {
    const started = session;
    set({ loadingCerts: true, certsError: null });
    try {
      const certs = await invoke<CertificateRecord[]>('list_system_certificates');
      if (started === session) set({ systemCerts: certs, loadingCerts: false });
    } catch (e) {
      console.error('Failed to load system certificates:', e);
      const text = e instanceof Error ? e.message : String(e ?? '');
      if (started === session) set({ loadingCerts: false, certsError: text || 'Error loading certificates' });
    }
  },

  selectCert: (thumbprint) => {
    set({ selectedCertThumbprint: thumbprint });
    if (thumbprint === null) return;
    const { systemCerts, signerName } = get();
    const cert = systemCerts.find((c) => c.thumbprint === thumbprint);
    if (cert && signerName === '') set({ signerName: cert.display_name });
  },

  setImportedCertFile: (file) => {
    set({ importedCertFile: file });
    if (file && get().signerName === '') set({ signerName: certFileBaseName(file.name) });
  },

  getSelectedCert: () => {
    const { systemCerts, selectedCertThumbprint } = get();
    return systemCerts.find((c) => c.thumbprint === selectedCertThumbprint);
  },

  reset: () => {
    session += 1;
    set({ ...signInitialState });
  },
}));

/** The certificate step may be left: the current source has its choice. */
export function canProceed(s: Pick<SignFields, 'certSource' | 'selectedCertThumbprint' | 'importedCertFile'>): boolean {
  return s.certSource === 'system' ? s.selectedCertThumbprint !== null : s.importedCertFile !== null;
}

/** Sign may be pressed: a certificate is chosen and the signer has a name that is not all blanks. */
export function canSign(
  s: Pick<SignFields, 'certSource' | 'selectedCertThumbprint' | 'importedCertFile' | 'signerName'>,
): boolean {
  return canProceed(s) && s.signerName.trim() !== '';
}
