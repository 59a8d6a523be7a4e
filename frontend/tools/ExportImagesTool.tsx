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
// The page-choice buttons are the split dialog's, the format and resolution buttons (`wm-pos-btn`) the
// watermark dialog's and the progress bar (`compress-result-bar`) the compress dialog's: their sheets come
// with this dialog too, which may well be the first one opened.
import './split.css';
import './watermark.css';
import './compress.css';
import './export.css';
import { ToolModalHeader } from './ToolModalHeader';
import { ToolModalFooter } from './ToolModalFooter';
import { ModeLines, ToolChoices } from './ToolChoices';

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
          <ToolChoices
            className="export-options"
            buttonClass="split-mode-btn"
            choices={choices.map((c) => ({ value: c.id, content: <ModeLines title={c.title} desc={c.desc} /> }))}
            value={choice}
            onChange={setChoice}
          />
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
          <ToolChoices
            className="export-format-btns"
            buttonClass="wm-pos-btn"
            choices={FORMATS.map((f) => ({ value: f, content: IMAGE_FORMATS[f].label }))}
            value={format}
            onChange={setFormat}
          />
        </div>

        <div className="export-section">
          <span className="export-label">{t('exportImagesTool.quality')}</span>
          <ToolChoices
            className="export-dpi-btns"
            buttonClass="wm-pos-btn"
            choices={RESOLUTIONS.map((r) => ({
              value: r.dpi,
              content: (
                <>
                  <span>{r.dpi} DPI</span>
                  <span style={dpiLineStyle}>{t(r.key)}</span>
                </>
              ),
            }))}
            value={dpi}
            onChange={setDpi}
          />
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

      <ToolModalFooter
        onCancel={close}
        primary={{
          label: exporting
            ? `${t('exportImagesTool.btnExporting')} ${progress.current}/${progress.total}...`
            : `${t('exportImagesTool.btnExport')} ${pages.length}`,
          disabled: exporting || pages.length === 0,
          onClick: () => void run(),
        }}
      />
    </motion.div>
  );
}
