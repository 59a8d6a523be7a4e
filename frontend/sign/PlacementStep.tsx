import { useRef, useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useSignStore, type PageMode } from './signStore';
import { drawnBox, pointIn, type PercentPoint } from './signPlacement';
import { SignerFields } from './SignerFields';
import { ToolChoices } from '../tools/ToolChoices';

const pageModes: PageMode[] = ['current', 'last', 'all', 'custom'];

interface Drawing {
  start: PercentPoint;
  current: PercentPoint;
}

const percentBox = (r: { x: number; y: number; width: number; height: number }) => ({
  left: `${r.x}%`,
  top: `${r.y}%`,
  width: `${r.width}%`,
  height: `${r.height}%`,
});

function DrawArea() {
  const { t } = useTranslation();
  const rect = useSignStore((s) => s.signatureRect);
  const page = useRef<HTMLDivElement>(null);
  const [drawing, setDrawing] = useState<Drawing | null>(null);

  const at = (e: MouseEvent) => pointIn(page.current!.getBoundingClientRect(), e.clientX, e.clientY);

  const startDrawing = (e: MouseEvent) => {
    const p = at(e);
    setDrawing({ start: p, current: p });
  };
  const onMove = (e: MouseEvent) => {
    if (drawing) setDrawing({ ...drawing, current: at(e) });
  };
  const finishDrawing = () => {
    if (!drawing) return;
    const box = drawnBox(drawing.start, drawing.current);
    if (box) useSignStore.setState({ signatureRect: box, usePresetPosition: false });
    setDrawing(null);
  };

  const live = drawing && {
    x: Math.min(drawing.start.x, drawing.current.x),
    y: Math.min(drawing.start.y, drawing.current.y),
    width: Math.abs(drawing.current.x - drawing.start.x),
    height: Math.abs(drawing.current.y - drawing.start.y),
  };

  return (
    <div className="sign-draw-container">
      <label className="sign-label">{t('signTool.drawOnPreview')}</label>
      <div
        className="sign-draw-preview"
        onMouseDown={startDrawing}
        onMouseMove={onMove}
        onMouseUp={finishDrawing}
        onMouseLeave={finishDrawing}
      >
        <div className="sign-draw-preview-page" ref={page}>
          <span className="sign-draw-preview-watermark">PDF</span>
          {rect && !drawing && (
            <div className="sign-preview-rect" style={percentBox(rect)}>
              <span className="sign-preview-rect-label">FIRMA</span>
            </div>
          )}
          {live && <div className="sign-preview-rect-drawing" style={percentBox(live)} />}
        </div>
      </div>
    </div>
  );
}

export function PlacementStep() {
  const { t } = useTranslation();
  const s = useSignStore();
  return (
    <div className="sign-step-content">
      <div className="sign-placement-section">
        <label className="sign-label">{t('signTool.position')}</label>
        <div className="sign-placement-options">
          <button
            type="button"
            className={`sign-placement-opt${s.usePresetPosition ? ' active' : ''}`}
            onClick={() => useSignStore.setState({ usePresetPosition: true, signatureRect: null })}
          >
            <div className="sign-placement-opt-preview">
              <div className="sign-placement-preset-badge" />
            </div>
            <span>{t('signTool.presetBottomRight')}</span>
          </button>
          <button
            type="button"
            className={`sign-placement-opt${!s.usePresetPosition ? ' active' : ''}`}
            onClick={() => s.setUsePresetPosition(false)}
          >
            <div className="sign-placement-opt-preview">
              {s.signatureRect ? (
                <div className="sign-placement-custom-badge" style={percentBox(s.signatureRect)} />
              ) : (
                <span className="sign-placement-draw-hint">✏️</span>
              )}
            </div>
            <span>{t('signTool.drawCustom')}</span>
          </button>
        </div>
      </div>

      {!s.usePresetPosition && <DrawArea />}

      <div className="sign-placement-section">
        <label className="sign-label">{t('signTool.applyTo')}</label>
        <ToolChoices
          className="sign-page-options"
          buttonClass="sign-page-opt"
          choices={pageModes.map((mode) => ({ value: mode, content: t(`signTool.pageMode_${mode}`) }))}
          value={s.pageMode}
          onChange={s.setPageMode}
        />
        {s.pageMode === 'custom' && (
          <input
            className="sign-input sign-input-pages"
            value={s.customPages}
            placeholder="1-3, 5, 8-10"
            onChange={(e) => s.setCustomPages(e.target.value)}
          />
        )}
      </div>

      <SignerFields />
    </div>
  );
}
