import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

/** The button that runs a dialog's work; it reads what the dialog says, busy or not. */
export interface PrimaryAction {
  label: ReactNode;
  onClick: () => void;
  disabled?: boolean;
}

/** The footer every document dialog shares: Cancel, which closes it, then the dialog's primary button. */
export function ToolModalFooter({ onCancel, primary }: { onCancel: () => void; primary: PrimaryAction }) {
  const { t } = useTranslation();
  return (
    <div className="tool-modal-footer">
      <button type="button" className="tool-btn-secondary" onClick={onCancel}>
        {t('common.cancel')}
      </button>
      <button type="button" className="tool-btn-primary" disabled={primary.disabled} onClick={primary.onClick}>
        {primary.label}
      </button>
    </div>
  );
}
