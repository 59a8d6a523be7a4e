import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { motion } from 'framer-motion';
import { useAppStore } from '../shell/appStore';
import {
  IMAGE_FORMATS,
  RESOLUTIONS,
  exportImages,
  pagesToExport,
  type ExportProgress,
  type ImageFormat,
  type PageChoice,
  type Resolution,
} from './exportPages';
import { openPageImages } from './pageImages';
import { toolModalMotion } from './toolMotion';
// The page-choice buttons are the split dialog's; the format and resolution buttons (`wm-pos-btn`) and
// the progress bar (`compress-result-bar`) come with the watermark and compress dialogs' sheets.
import './split.css';
import './export.css';
import { ToolModalHeader } from './ToolModalHeader';

const FORMATS: ImageFormat[] = ['png', 'jpg'];

const customFieldStyle = { width: '100%', textAlign: 'left', padding: '0 8px', marginTop: 8 } as const;
const dpiLineStyle = { fontSize: 10, opacity: 0.6 } as const;

export function ExportImagesTool() {
  const { t } = useTranslation();
  const tab = useAppStore((s) => s.tabs.find((x) => x.id === s.activeTabId));
  const setActiveTool = useAppStore((s) => s.setActiveTool);
  const [choice, setChoice] = useState<PageChoice>('current');
  const [format, setFormat] = useState<ImageFormat>('png');
  const [dpi, setDpi] = useState<Resolution>(150);
  const [customText, setCustomText] = useState('1-5');
  const [exporting, setExporting] = useState(false);
  const [progress, setProgress] = useState<ExportProgress>({ current: 0, total: 0 });

  if (!tab) return null;

  const pages = pagesToExport(choice, tab, customText);
  const close = () => setActiveTool(null);

  const run = async () => {
    if (pages.length === 0) return;
    setExporting(true);
    try {
      await exportImages({ data: tab.data, pages, format, dpi }, setProgress, openPageImages);
    } catch (e) {
      console.error('Export failed:', e);
    } finally {
      setExporting(false);
    }
  };

  const choices: Array<{ id: PageChoice; title: string; desc: string }> = [
    {
      id: 'current',
      title: t('exportImagesTool.currentPageTitle'),
      desc: `${t('exportImagesTool.currentPageDesc')} ${tab.currentPage}`,
    },
    { id: 'all', title: t('exportImagesTool.allPagesTitle'), desc: `${tab.numPages} ${t('exportImagesTool.allPagesDesc')}` },
    { id: 'custom', title: t('exportImagesTool.customRangeTitle'), desc: t('exportImagesTool.customRangeDesc') },
  ];

  return (
    <motion.div className="tool-modal" {...toolModalMotion}>
      <ToolModalHeader
        title={t('exportImagesTool.title')}
        subtitle={
          <>
            {tab.name} · {tab.numPages} {t('exportImagesTool.pages').toLowerCase()}
          </>
        }
        onClose={close}
      />

      <div className="tool-modal-body">
        <div className="export-section">
          <span className="export-label">{t('exportImagesTool.pages')}</span>
          <div className="export-options">
            {choices.map((c) => (
              <button
                key={c.id}
                type="button"
                className={`split-mode-btn${choice === c.id ? ' active' : ''}`}
                onClick={() => setChoice(c.id)}
              >
                <span className="split-mode-title">{c.title}</span>
                <span className="split-mode-desc">{c.desc}</span>
              </button>
            ))}
          </div>
          {choice === 'custom' && (
            <input
              type="text"
              className="toolbar-input"
              style={customFieldStyle}
              value={customText}
              placeholder={t('exportImagesTool.customInputPlaceholder')}
              onChange={(e) => setCustomText(e.target.value)}
            />
          )}
        </div>

        <div className="export-section">
          <span className="export-label">{t('exportImagesTool.format')}</span>
          <div className="export-format-btns">
            {FORMATS.map((f) => (
              <button
                key={f}
                type="button"
                className={`wm-pos-btn${format === f ? ' active' : ''}`}
                onClick={() => setFormat(f)}
              >
                {IMAGE_FORMATS[f].label}
              </button>
            ))}
          </div>
        </div>

        <div className="export-section">
          <span className="export-label">{t('exportImagesTool.quality')}</span>
          <div className="export-dpi-btns">
            {RESOLUTIONS.map((r) => (
              <button
                key={r.dpi}
                type="button"
                className={`wm-pos-btn${dpi === r.dpi ? ' active' : ''}`}
                onClick={() => setDpi(r.dpi)}
              >
                <span>{r.dpi} DPI</span>
                <span style={dpiLineStyle}>{t(r.key)}</span>
              </button>
            ))}
          </div>
        </div>

        {exporting && (
          <div className="export-progress">
            <div className="compress-result-bar">
              <div
                className="compress-result-bar-fill"
                style={{ width: `${progress.total > 0 ? (progress.current / progress.total) * 100 : 0}%` }}
              />
            </div>
            <span>
              {t('exportImagesTool.exporting')} {progress.current} / {progress.total}
            </span>
          </div>
        )}
      </div>

      <div className="tool-modal-footer">
        <button type="button" className="tool-btn-secondary" onClick={close}>
          {t('common.cancel')}
        </button>
        <button
          type="button"
          className="tool-btn-primary"
          disabled={exporting || pages.length === 0}
          onClick={() => void run()}
        >
          {exporting
            ? `${t('exportImagesTool.btnExporting')} ${progress.current}/${progress.total}...`
            : `${t('exportImagesTool.btnExport')} ${pages.length}`}
        </button>
      </div>
    </motion.div>
  );
}
