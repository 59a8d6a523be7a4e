import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { motion } from 'framer-motion';
import { Award, Check, CircleAlert, Eye, EyeOff, FingerprintPattern, KeyRound, LoaderCircle, Upload } from 'lucide-react';
import { useSignStore, type CertificateRecord } from './signStore';

/** A `not_after` of "yyyy-MM-ddTHH:mm:ss" is local time; the certificate has expired once it lies in the past. */
export function isExpired(cert: CertificateRecord, now = Date.now()): boolean {
  return new Date(cert.not_after).getTime() < now;
}

function CertCard({ cert }: { cert: CertificateRecord }) {
  const { t } = useTranslation();
  const selected = useSignStore((s) => s.selectedCertThumbprint === cert.thumbprint);
  const selectCert = useSignStore((s) => s.selectCert);
  const expired = isExpired(cert);
  const onClick = () => {
    if (expired) return;
    selectCert(selected ? null : cert.thumbprint);
  };
  return (
    <motion.button
      type="button"
      className={`sign-cert-card${selected ? ' selected' : ''}${expired ? ' expired' : ''}`}
      onClick={onClick}
      whileHover={expired ? undefined : { scale: 1.01 }}
      whileTap={expired ? undefined : { scale: 0.99 }}
    >
      <div className="sign-cert-card-icon">
        <Award size={20} />
      </div>
      <div className="sign-cert-card-info">
        <span className="sign-cert-card-name">{cert.display_name}</span>
        <span className="sign-cert-card-issuer">{cert.issuer}</span>
        <span className={`sign-cert-card-expiry${expired ? ' expired' : ''}`}>
          {expired
            ? `⚠ ${t('signTool.expired')}`
            : `${t('signTool.validUntil')} ${new Date(cert.not_after).toLocaleDateString()}`}
        </span>
      </div>
      <div className="sign-cert-card-check">{selected && <Check size={18} />}</div>
    </motion.button>
  );
}

function SystemCertList() {
  const { t } = useTranslation();
  const loading = useSignStore((s) => s.loadingCerts);
  const error = useSignStore((s) => s.certsError);
  const certs = useSignStore((s) => s.systemCerts);
  const loadSystemCerts = useSignStore((s) => s.loadSystemCerts);

  let content;
  if (loading) {
    content = (
      <div className="sign-cert-loading">
        <LoaderCircle size={24} className="sign-spinner" />
        <span>{t('signTool.loadingCerts')}</span>
      </div>
    );
  } else if (error !== null) {
    // The stored text is for the console; the user sees our fixed message.
    content = (
      <div className="sign-cert-error">
        <CircleAlert size={20} />
        <span>{t('signTool.certsError')}</span>
        <button type="button" className="sign-retry-btn" onClick={() => void loadSystemCerts()}>
          {t('signTool.retry')}
        </button>
      </div>
    );
  } else if (certs.length === 0) {
    content = (
      <div className="sign-cert-empty">
        <KeyRound size={32} strokeWidth={1} />
        <span>{t('signTool.noCertsFound')}</span>
        <span className="sign-cert-empty-hint">{t('signTool.noCertsHint')}</span>
      </div>
    );
  } else {
    content = certs.map((c, i) => <CertCard key={`${c.thumbprint}-${i}`} cert={c} />);
  }
  return <div className="sign-cert-list">{content}</div>;
}

function FileImport() {
  const { t } = useTranslation();
  const file = useSignStore((s) => s.importedCertFile);
  const password = useSignStore((s) => s.certPassword);
  const setPassword = useSignStore((s) => s.setCertPassword);
  const setFile = useSignStore((s) => s.setImportedCertFile);
  const [showPassword, setShowPassword] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  return (
    <div className="sign-file-import">
      <input
        ref={input}
        type="file"
        // The web view's file chooser builds its filter from the MIME types alone; the extensions serve
        // other choosers.
        accept=".pfx,.p12,application/pkcs12"
        hidden
        onChange={(e) => {
          const chosen = e.target.files?.[0];
          // Keep only the name: the file's contents are never read.
          if (chosen) setFile({ name: chosen.name });
          e.target.value = '';
        }}
      />
      <button type="button" className="sign-upload-area" onClick={() => input.current?.click()}>
        <Upload size={24} />
        <span className="sign-upload-area-text">{file ? file.name : t('signTool.selectCertFile')}</span>
        <span className="sign-upload-area-hint">.pfx / .p12</span>
      </button>
      {file && (
        <div className="sign-section">
          <label className="sign-label">{t('signTool.password')}</label>
          <div className="sign-password-wrapper">
            <input
              className="sign-input"
              type={showPassword ? 'text' : 'password'}
              value={password}
              autoComplete="off"
              placeholder={t('signTool.passwordPlaceholder')}
              onChange={(e) => setPassword(e.target.value)}
            />
            <button type="button" className="sign-password-toggle" onClick={() => setShowPassword((v) => !v)}>
              {showPassword ? <EyeOff size={14} /> : <Eye size={14} />}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

export function CertificateStep() {
  const { t } = useTranslation();
  const source = useSignStore((s) => s.certSource);
  const setSource = useSignStore((s) => s.setCertSource);
  return (
    <div className="sign-step-content">
      <div className="sign-source-toggle">
        <button type="button" className={`sign-source-btn${source === 'system' ? ' active' : ''}`} onClick={() => setSource('system')}>
          <FingerprintPattern size={14} />
          {t('signTool.systemStore')}
        </button>
        <button type="button" className={`sign-source-btn${source === 'file' ? ' active' : ''}`} onClick={() => setSource('file')}>
          <Upload size={14} />
          {t('signTool.importFile')}
        </button>
      </div>
      {source === 'system' ? <SystemCertList /> : <FileImport />}
    </div>
  );
}
