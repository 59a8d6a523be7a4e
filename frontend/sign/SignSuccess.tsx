import { useTranslation } from 'react-i18next';
import { motion } from 'framer-motion';
import { ShieldCheck } from 'lucide-react';

export function SignSuccess() {
  const { t } = useTranslation();
  return (
    <div className="sign-success">
      <motion.div
        className="sign-success-icon"
        initial={{ scale: 0 }}
        animate={{ scale: 1 }}
        transition={{ type: 'spring', stiffness: 300, damping: 20 }}
      >
        <ShieldCheck size={48} />
      </motion.div>
      <h3>{t('signTool.signedSuccess')}</h3>
      <p>{t('signTool.signedSuccessDesc')}</p>
    </div>
  );
}
