import type { ReactNode } from 'react';
import { X } from 'lucide-react';

/** The header every document dialog shares: its title, the line naming what it works on, the close button. */
export function ToolModalHeader({
  title,
  subtitle,
  onClose,
}: {
  title: string;
  subtitle?: ReactNode;
  onClose: () => void;
}) {
  return (
    <div className="tool-modal-header">
      <h2 className="tool-modal-title">{title}</h2>
      {subtitle !== undefined && <span className="tool-modal-subtitle">{subtitle}</span>}
      <button type="button" className="tools-close" onClick={onClose}>
        <X size={16} />
      </button>
    </div>
  );
}
