import { useTranslation } from 'react-i18next';
import { AnimatePresence, motion } from 'framer-motion';
import {
  Droplets,
  Image,
  LayoutGrid,
  Merge,
  Minimize2,
  Scissors,
  ShieldCheck,
  X,
  type LucideIcon,
} from 'lucide-react';
import { useAppStore, type ToolId } from './appStore';
import '../styles/tools-panel.css';

export interface ToolCard {
  id: string;
  icon: LucideIcon;
  color: string;
  tool: ToolId;
}

/** The panel's cards in display order; labels and descriptions are looked up from the id. */
export const toolCards: ToolCard[] = [
  { id: 'pageManager', icon: LayoutGrid, color: '#7c6aef', tool: 'page-manager' },
  { id: 'merge', icon: Merge, color: '#f59e0b', tool: 'merge' },
  { id: 'split', icon: Scissors, color: '#22c55e', tool: 'split' },
  { id: 'compress', icon: Minimize2, color: '#ef4444', tool: 'compress' },
  { id: 'watermark', icon: Droplets, color: '#06b6d4', tool: 'watermark' },
  { id: 'export', icon: Image, color: '#8b5cf6', tool: 'export-images' },
  { id: 'sign', icon: ShieldCheck, color: '#0ea5e9', tool: 'sign' },
];

const panelMotion = { scale: 0.95, opacity: 0, y: 20 };

export function ToolsPanel() {
  const { t } = useTranslation();
  const toolsOpen = useAppStore((s) => s.toolsOpen);
  const setToolsOpen = useAppStore((s) => s.setToolsOpen);
  const setActiveTool = useAppStore((s) => s.setActiveTool);
  const hasDocument = useAppStore((s) => s.tabs.some((tab) => tab.id === s.activeTabId));

  return (
    <AnimatePresence>
      {toolsOpen && (
        <motion.div
          className="tools-overlay"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.2 }}
          onClick={(e) => {
            if (e.target === e.currentTarget) setToolsOpen(false);
          }}
        >
          <motion.div
            className="tools-panel"
            initial={panelMotion}
            animate={{ scale: 1, opacity: 1, y: 0 }}
            exit={panelMotion}
            transition={{ duration: 0.25, ease: [0.4, 0, 0.2, 1] }}
          >
            <div className="tools-header">
              <div className="tools-header-title">
                <span className="tools-header-icon">⚡</span>
                {t('toolsPanel.title')}
              </div>
              <button type="button" className="tools-close" onClick={() => setToolsOpen(false)}>
                <X size={16} />
              </button>
            </div>

            <div className="tools-grid">
              {toolCards.map((card) => {
                // Merge brings its own files; every other tool works on the open document.
                const disabled = !hasDocument && card.id !== 'merge';
                const Icon = card.icon;
                return (
                  <motion.button
                    key={card.id}
                    type="button"
                    className={disabled ? 'tool-card disabled' : 'tool-card'}
                    disabled={disabled}
                    whileHover={disabled ? undefined : { scale: 1.03, y: -2 }}
                    whileTap={disabled ? undefined : { scale: 0.97 }}
                    onClick={() => {
                      if (!disabled) setActiveTool(card.tool);
                    }}
                  >
                    <div className="tool-card-icon" style={{ background: `${card.color}18`, color: card.color }}>
                      <Icon size={22} />
                    </div>
                    <div className="tool-card-info">
                      <span className="tool-card-label">{t(`toolsPanel.${card.id}Key`)}</span>
                      <span className="tool-card-desc">{t(`toolsPanel.${card.id}Desc`)}</span>
                    </div>
                  </motion.button>
                );
              })}
            </div>

            {!hasDocument && <div className="tools-hint">{t('toolsPanel.openPdfHint')}</div>}
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}

export default ToolsPanel;
