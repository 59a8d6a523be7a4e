import { useState, type ChangeEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { motion } from 'framer-motion';
import { useAppStore } from '../shell/appStore';
import { addTextWatermark, type WatermarkOptions } from './pdfOperations';
import { chooseSavePath, derivedFileName, PDF_FILTER, writeFile } from './toolFiles';
import { INITIAL_WATERMARK, positionLabel, previewStyle, WATERMARK_POSITIONS } from './watermarkPreview';
import { closeAfterRun, putIntoTab } from './tabResult';
import { pageCountOf } from './documentResult';
import { toolModalMotion } from './toolMotion';
import './watermark.css';
import { ToolModalHeader } from './ToolModalHeader';
import { ToolModalFooter } from './ToolModalFooter';
import { ToolChoices } from './ToolChoices';

export function WatermarkTool() {
  const { t } = useTranslation();
  const tab = useAppStore((s) => s.tabs.find((x) => x.id === s.activeTabId));
  const setActiveTool = useAppStore((s) => s.setActiveTool);
  const [options, setOptions] = useState<Required<WatermarkOptions>>(INITIAL_WATERMARK);
  const [busy, setBusy] = useState(false);

  if (!tab) return null;

  const close = () => setActiveTool(null);
  const set = (change: Partial<WatermarkOptions>) => setOptions((o) => ({ ...o, ...change }));
  const slider = (read: (value: number) => Partial<WatermarkOptions>) => (e: ChangeEvent<HTMLInputElement>) =>
    set(read(Number(e.target.value)));

  const apply = async () => {
    // The record as it stands now: changes made while this runs do not reach the file.
    const from = tab;
    const chosen = options;
    setBusy(true);
    try {
      const data = await addTextWatermark(from.data, chosen);
      const path = await chooseSavePath(PDF_FILTER, derivedFileName(from.name, '_watermarked.pdf'));
      if (path) {
        await writeFile(path, data);
        putIntoTab(from.id, data, await pageCountOf(data));
      }
      closeAfterRun('watermark');
    } catch (e) {
      console.error('Watermark failed:', e);
    } finally {
      setBusy(false);
    }
  };

  const opacityPercent = Math.round(options.opacity * 100);

  return (
    <motion.div className="tool-modal" {...toolModalMotion}>
      <ToolModalHeader title={t('watermarkTool.title')} subtitle={tab.name} onClose={close} />

      <div className="tool-modal-body">
        <div className="wm-controls">
          <div className="wm-row">
            <label>{t('watermarkTool.text')}</label>
            <input className="wm-input" type="text" value={options.text} onChange={(e) => set({ text: e.target.value })} />
          </div>
          <div className="wm-row">
            <label>{t('watermarkTool.size')}</label>
            <input type="range" min={12} max={120} value={options.fontSize} onChange={slider((v) => ({ fontSize: v }))} />
            <span className="wm-value">{options.fontSize}px</span>
          </div>
          <div className="wm-row">
            <label>{t('watermarkTool.opacity')}</label>
            <input type="range" min={5} max={100} value={opacityPercent} onChange={slider((v) => ({ opacity: v / 100 }))} />
            <span className="wm-value">{opacityPercent}%</span>
          </div>
          <div className="wm-row">
            <label>{t('watermarkTool.rotation')}</label>
            <input type="range" min={-180} max={180} value={options.rotation} onChange={slider((v) => ({ rotation: v }))} />
            <span className="wm-value">{options.rotation}°</span>
          </div>
          <div className="wm-row">
            <label>{t('watermarkTool.position')}</label>
            <ToolChoices
              className="wm-positions"
              buttonClass="wm-pos-btn"
              choices={WATERMARK_POSITIONS.map((p) => ({ value: p, content: positionLabel(p) }))}
              value={options.position}
              onChange={(position) => set({ position })}
            />
          </div>
        </div>

        <div className="wm-preview">
          <span className="wm-preview-text" style={previewStyle(options)}>
            {options.text}
          </span>
        </div>
      </div>

      <ToolModalFooter
        onCancel={close}
        primary={{
          label: busy ? t('watermarkTool.btnApplying') : t('watermarkTool.btnApply'),
          disabled: busy,
          onClick: () => void apply(),
        }}
      />
    </motion.div>
  );
}
