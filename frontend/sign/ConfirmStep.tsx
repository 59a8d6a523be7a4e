import { useTranslation } from 'react-i18next';
import { useAppStore } from '../shell/appStore';
import { useSignStore } from './signStore';
import { summaryRows } from './signSummary';
import { stampDate } from './signatureStamp';

export function ConfirmStep() {
  const { t } = useTranslation();
  const s = useSignStore();
  const tab = useAppStore((a) => a.tabs.find((x) => x.id === a.activeTabId));
  const rows = summaryRows(s, s.getSelectedCert(), tab, t);
  return (
    <div className="sign-step-content">
      <div className="sign-summary">
        {rows.map((r) => (
          <div key={r.label} className="sign-summary-row">
            <span className="sign-summary-label">{r.label}</span>
            <span className="sign-summary-value">{r.value}</span>
          </div>
        ))}
      </div>
      {/* The same texts in every language, like the stamp itself. */}
      <div className="sign-badge-preview">
        <div className="sign-badge-mock">
          <div className="sign-badge-mock-strip" />
          <div className="sign-badge-mock-content">
            <div className="sign-badge-mock-header">DIGITALLY SIGNED</div>
            <div className="sign-badge-mock-name">By: {s.signerName || '—'}</div>
            <div className="sign-badge-mock-date">Date: {stampDate()}</div>
            {s.signerReason !== '' && <div className="sign-badge-mock-detail">Reason: {s.signerReason}</div>}
            {s.signerLocation !== '' && <div className="sign-badge-mock-detail">Location: {s.signerLocation}</div>}
          </div>
        </div>
      </div>
    </div>
  );
}
