import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { motion } from 'framer-motion';
import { Scissors } from 'lucide-react';
import { useAppStore } from '../shell/appStore';
import type { SplitMode } from './pdfOperations';
import { parsePagesPerPart, runSplit, splitFileCount, splitOptionsFor } from './splitRun';
import { toolModalMotion } from './toolMotion';
import './split.css';
import { ToolModalHeader } from './ToolModalHeader';
import { ToolModalFooter } from './ToolModalFooter';
import { ModeLines, ToolChoices } from './ToolChoices';

/** The mode buttons in display order, with the keys of their two lines. */
const SPLIT_MODES: Array<{ mode: SplitMode; title: string; desc: string }> = [
  { mode: 'every-n', title: 'splitTool.everyNMode', desc: 'splitTool.everyNModeDesc' },
  { mode: 'individual', title: 'splitTool.individualMode', desc: 'splitTool.individualModeDesc' },
  { mode: 'ranges', title: 'splitTool.rangesMode', desc: 'splitTool.rangesModeDesc' },
];

const firstWord = (text: string) => text.split(' ')[0];

const rangesRowStyle = { flexDirection: 'column', alignItems: 'stretch' } as const;
const rangesFieldStyle = { width: '100%', textAlign: 'left', padding: '0 8px' } as const;

export function SplitTool() {
  const { t } = useTranslation();
  const tab = useAppStore((s) => s.tabs.find((x) => x.id === s.activeTabId));
  const setActiveTool = useAppStore((s) => s.setActiveTool);
  const [mode, setMode] = useState<SplitMode>('every-n');
  const [everyN, setEveryN] = useState(1);
  const [rangesText, setRangesText] = useState('1-5, 6-10');
  const [busy, setBusy] = useState(false);

  if (!tab) return null;

  const close = () => setActiveTool(null);

  const split = async () => {
    setBusy(true);
    try {
      await runSplit(tab.data, mode, splitOptionsFor(mode, everyN, rangesText));
    } catch (e) {
      console.error('Split failed:', e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <motion.div className="tool-modal" {...toolModalMotion}>
      <ToolModalHeader
        title={t('splitTool.title')}
        subtitle={
          <>
            {tab.name} · {tab.numPages} {t('mergeTool.pages')}
          </>
        }
        onClose={close}
      />

      <div className="tool-modal-body">
        <ToolChoices
          className="split-modes"
          buttonClass="split-mode-btn"
          choices={SPLIT_MODES.map((m) => ({ value: m.mode, content: <ModeLines title={t(m.title)} desc={t(m.desc)} /> }))}
          value={mode}
          onChange={setMode}
        />

        <div className="split-options">
          {mode === 'every-n' && (
            <div className="split-option-row">
              <label>{firstWord(t('splitTool.everyNMode'))}</label>
              <input
                type="number"
                className="toolbar-input"
                style={{ width: 60 }}
                min={1}
                max={tab.numPages}
                value={everyN}
                onChange={(e) => setEveryN(parsePagesPerPart(e.target.value))}
              />
              <label>{firstWord(t('splitTool.extractPages')).toLowerCase()}</label>
            </div>
          )}
          {mode === 'ranges' && (
            <div className="split-option-row" style={rangesRowStyle}>
              <label>{t('splitTool.rangeInput')}</label>
              <input
                type="text"
                className="toolbar-input"
                style={rangesFieldStyle}
                value={rangesText}
                placeholder={t('splitTool.rangePlaceholder')}
                onChange={(e) => setRangesText(e.target.value)}
              />
            </div>
          )}
        </div>

        <div className="split-preview">
          <Scissors size={16} />
          <span>
            {t('splitTool.previewTotal')}: <strong>{splitFileCount(mode, tab.numPages, everyN, rangesText)}</strong>
          </span>
        </div>
      </div>

      <ToolModalFooter
        onCancel={close}
        primary={{
          label: busy ? t('splitTool.btnSplitting') : t('splitTool.btnSplit'),
          disabled: busy,
          onClick: () => void split(),
        }}
      />
    </motion.div>
  );
}
