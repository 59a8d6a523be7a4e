import { useTranslation } from 'react-i18next';
import { useSignStore } from './signStore';

/** Name (required), reason and location, at the end of the placement step. */
export function SignerFields() {
  const { t } = useTranslation();
  const s = useSignStore();
  return (
    <>
      <div className="sign-placement-section">
        <label className="sign-label">{t('signTool.signerName')} *</label>
        <input
          className="sign-input sign-input-name"
          value={s.signerName}
          placeholder={t('signTool.signerNamePlaceholder')}
          onChange={(e) => s.setSignerName(e.target.value)}
        />
      </div>
      <div className="sign-signer-row">
        <div className="sign-placement-section">
          <label className="sign-label">{t('signTool.reason')}</label>
          <input
            className="sign-input sign-input-reason"
            value={s.signerReason}
            placeholder={t('signTool.reasonPlaceholder')}
            onChange={(e) => s.setSignerReason(e.target.value)}
          />
        </div>
        <div className="sign-placement-section">
          <label className="sign-label">{t('signTool.location')}</label>
          <input
            className="sign-input sign-input-location"
            value={s.signerLocation}
            placeholder={t('signTool.locationPlaceholder')}
            onChange={(e) => s.setSignerLocation(e.target.value)}
          />
        </div>
      </div>
    </>
  );
}
