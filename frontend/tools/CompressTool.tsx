import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { motion } from 'framer-motion';
import { Check } from 'lucide-react';
import { appStore, useAppStore } from '../shell/appStore';
import { compressDocument } from './pdfOperations';
import { chooseSavePath, derivedFileName, PDF_FILTER, writeFile } from './toolFiles';
import { reductionPercent, remainingBarWidth, sizeText } from './compressFigures';
import { closeAfterRun, putIntoTab } from './tabResult';
import { pageCountOf } from './documentResult';
import { toolModalMotion } from './toolMotion';
import { useOnePress } from './onePress';
import './compress.css';
import { ToolModalHeader } from './ToolModalHeader';
import { ToolModalFooter } from './ToolModalFooter';
import { ToolChoices } from './ToolChoices';

type CompressLevel = 'light' | 'medium' | 'heavy';

/** Shown and chosen only: every level runs the same re-save. */
const LEVELS: Array<{ id: CompressLevel; icon: string; label: string; desc: string }> = [
  { id: 'light', icon: '🟢', label: 'compressTool.levelLight', desc: 'compressTool.levelLightDesc' },
  { id: 'medium', icon: '🟡', label: 'compressTool.levelMedium', desc: 'compressTool.levelMediumDesc' },
  { id: 'heavy', icon: '🔴', label: 'compressTool.levelHeavy', desc: 'compressTool.levelHeavyDesc' },
];

interface CompressResult {
  /** The tab the result was made from. */
  tabId: string;
  original: number;
  compressed: number;
  data: Uint8Array;
}

export function CompressTool() {
  const { t } = useTranslation();
  const tab = useAppStore((s) => s.tabs.find((x) => x.id === s.activeTabId));
  const setActiveTool = useAppStore((s) => s.setActiveTool);
  const [level, setLevel] = useState<CompressLevel>('medium');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<CompressResult | null>(null);

  // A result belongs to the tab it was made from: another active tab gets Compress offered again.
  const tabId = tab?.id;
  useEffect(() => {
    setResult((r) => (r && r.tabId !== tabId ? null : r));
  }, [tabId]);

  if (!tab) return null;

  const close = () => setActiveTool(null);

  const compress = async () => {
    const from = tab;
    setBusy(true);
    try {
      const data = await compressDocument(from.data);
      // Made for a tab that is no longer shown: nothing to offer.
      if (appStore.getState().activeTabId === from.id) {
        setResult({ tabId: from.id, original: from.data.length, compressed: data.length, data });
      }
    } catch (e) {
      console.error('Compression failed:', e);
    } finally {
      setBusy(false);
    }
  };

  // Save is never disabled; while its save dialog or write is open a further press does nothing.
  const saveResult = useOnePress(async (made: CompressResult) => {
    try {
      const path = await chooseSavePath(PDF_FILTER, derivedFileName(tab.name, '_compressed.pdf'));
      if (!path) return;
      await writeFile(path, made.data);
      putIntoTab(made.tabId, made.data, await pageCountOf(made.data));
      closeAfterRun('compress');
    } catch (e) {
      // The dialog stays with its result; a file already written stays too.
      console.error('Saving the compressed document failed:', e);
    }
  });

  const reduction = result ? reductionPercent(result.original, result.compressed) : 0;

  return (
    <motion.div className="tool-modal" {...toolModalMotion}>
      <ToolModalHeader
        title={t('compressTool.title')}
        subtitle={
          <>
            {tab.name} · {sizeText(tab.data.length)}
          </>
        }
        onClose={close}
      />

      <div className="tool-modal-body">
        <ToolChoices
          className="compress-levels"
          buttonClass="compress-level-btn"
          choices={LEVELS.map((l) => ({
            value: l.id,
            content: (
              <>
                <span className="compress-level-icon">{l.icon}</span>
                <span className="compress-level-label">{t(l.label)}</span>
                <span className="compress-level-desc">{t(l.desc)}</span>
              </>
            ),
          }))}
          value={level}
          onChange={setLevel}
        />

        {result && (
          <div className="compress-result">
            <div className="compress-result-row">
              <span>{t('common.original')}</span>
              <span className="compress-result-value">{sizeText(result.original)}</span>
            </div>
            <div className="compress-result-row">
              <span>{t('common.compressed')}</span>
              <span className="compress-result-value accent">{sizeText(result.compressed)}</span>
            </div>
            <div className="compress-result-bar">
              <div className="compress-result-bar-fill" style={{ width: `${remainingBarWidth(reduction)}%` }} />
            </div>
            <div className="compress-result-reduction">
              {reduction > 0 ? (
                <>
                  <Check size={14} /> {t('compressTool.reducedBy')} {reduction}%
                </>
              ) : (
                t('compressTool.alreadyOptimized')
              )}
            </div>
          </div>
        )}
      </div>

      <ToolModalFooter
        onCancel={close}
        primary={
          result
            ? { label: t('compressTool.btnSave'), onClick: () => saveResult(result) }
            : {
                label: busy ? t('compressTool.btnCompressing') : t('compressTool.btnCompress'),
                disabled: busy,
                onClick: () => void compress(),
              }
        }
      />
    </motion.div>
  );
}
