import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { AnimatePresence, motion } from 'framer-motion';
import { Check, ChevronLeft, ChevronRight, CircleAlert, KeyRound, LoaderCircle, MapPin, ShieldCheck } from 'lucide-react';
import { useAppStore } from '../shell/appStore';
import { canProceed, canSign, signSteps, useSignStore, type SignStep } from './signStore';
import { applySignatureStamp } from './signatureStamp';
import { CertificateStep } from './CertificateStep';
import { PlacementStep } from './PlacementStep';
import { ConfirmStep } from './ConfirmStep';
import { SignSuccess } from './SignSuccess';
import './sign.css';
import { ToolModalHeader } from '../tools/ToolModalHeader';

const stepIcons: Record<SignStep['icon'], typeof KeyRound> = {
  'key-round': KeyRound,
  'map-pin': MapPin,
  'shield-check': ShieldCheck,
};

const dialogMotion = { opacity: 0, y: 30, scale: 0.95 };

function StepsBar() {
  const { t } = useTranslation();
  const step = useSignStore((s) => s.step);
  const current = signSteps.findIndex((s) => s.key === step);
  return (
    <div className="sign-steps-bar">
      {signSteps.map((s, i) => {
        const Icon = i < current ? Check : stepIcons[s.icon];
        const state = i === current ? ' active' : i < current ? ' past' : '';
        return (
          <div key={s.key} className={`sign-step-item${state}`}>
            <div className="sign-step-dot">
              <Icon size={12} />
            </div>
            <span className="sign-step-label">{t(s.label)}</span>
            {i < signSteps.length - 1 && <div className="sign-step-connector" />}
          </div>
        );
      })}
    </div>
  );
}

/** The signature wizard: three steps, then the success view. Closing it in any way resets its store. */
export function SignTool() {
  const { t } = useTranslation();
  const setActiveTool = useAppStore((s) => s.setActiveTool);
  const s = useSignStore();
  const close = () => setActiveTool(null);

  // Removal is the one place every way of closing meets.
  useEffect(() => () => useSignStore.getState().reset(), []);

  // Lists the certificates when the wizard opens and whenever the user comes back to the system store.
  useEffect(() => {
    const st = useSignStore.getState();
    if (st.certSource === 'system' && st.systemCerts.length === 0 && !st.loadingCerts && st.certsError === null) {
      void st.loadSystemCerts();
    }
  }, [s.certSource]);

  const view = s.signed ? 'success' : s.step;
  return (
    <motion.div
      className="tool-modal sign-wizard"
      initial={dialogMotion}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={dialogMotion}
      transition={{ duration: 0.25 }}
    >
      <ToolModalHeader title={t('signTool.title')} onClose={close} />

      {!s.signed && <StepsBar />}

      <div className="tool-modal-body sign-wizard-body">
        <AnimatePresence mode="wait">
          <motion.div
            key={view}
            initial={{ opacity: 0, x: 20 }}
            animate={{ opacity: 1, x: 0 }}
            exit={{ opacity: 0, x: -20 }}
            transition={{ duration: 0.2 }}
          >
            {view === 'success' ? (
              <SignSuccess />
            ) : view === 'certificate' ? (
              <CertificateStep />
            ) : view === 'placement' ? (
              <PlacementStep />
            ) : (
              <ConfirmStep />
            )}
          </motion.div>
        </AnimatePresence>
        {s.signError !== null && (
          <div className="sign-error">
            <CircleAlert size={14} />
            <span>{s.signError}</span>
          </div>
        )}
      </div>

      <div className="tool-modal-footer">
        {!s.signed && s.step !== 'certificate' && (
          <button
            type="button"
            className="tool-btn-secondary sign-back-btn"
            onClick={() => s.setStep(s.step === 'confirm' ? 'placement' : 'certificate')}
          >
            <ChevronLeft size={14} />
            {t('signTool.back')}
          </button>
        )}
        <div className="sign-footer-spacer" />
        <button type="button" className="tool-btn-secondary" onClick={close}>
          {s.signed ? t('signTool.close') : t('common.cancel')}
        </button>
        {!s.signed && s.step === 'confirm' && (
          <button
            type="button"
            className="tool-btn-primary sign-submit-btn"
            disabled={!canSign(s) || s.signing}
            onClick={() => void applySignatureStamp()}
          >
            {s.signing ? <LoaderCircle size={14} className="sign-spinner" /> : <ShieldCheck size={14} />}
            {s.signing ? t('signTool.btnSigning') : t('signTool.btnSign')}
          </button>
        )}
        {!s.signed && s.step !== 'confirm' && (
          <button
            type="button"
            className="tool-btn-primary sign-next-btn"
            disabled={s.step === 'certificate' && !canProceed(s)}
            onClick={() => s.setStep(s.step === 'certificate' ? 'placement' : 'confirm')}
          >
            {t('signTool.next')}
            <ChevronRight size={14} />
          </button>
        )}
      </div>
    </motion.div>
  );
}
