import { useTranslation } from 'react-i18next';
import { CircleX } from 'lucide-react';
import { useAppStore } from '../shell/appStore';
import { annotationModeDefaults, annotationModes, colorSwatches } from './annotationTools';
import './annotation.css';

export function AnnotationToolbar() {
  const { t } = useTranslation();
  const annotationMode = useAppStore((s) => s.annotationMode);
  const annotationColor = useAppStore((s) => s.annotationColor);
  const setAnnotationMode = useAppStore((s) => s.setAnnotationMode);
  const setAnnotationColor = useAppStore((s) => s.setAnnotationColor);

  return (
    <div className="annotation-toolbar">
      <div className="annotation-toolbar-tools">
        {annotationModes.map(({ id, icon: Icon, labelKey }) => {
          const label = t(labelKey, annotationModeDefaults[id]);
          const active = id === annotationMode;
          return (
            <button
              key={id}
              type="button"
              className={active ? 'annotation-tool-btn active' : 'annotation-tool-btn'}
              title={label}
              onClick={() => setAnnotationMode(active ? null : id)}
            >
              <Icon size={16} />
              <span className="annotation-tool-label">{label}</span>
            </button>
          );
        })}
      </div>
      <div className="annotation-toolbar-separator" />
      <div className="annotation-toolbar-colors">
        {colorSwatches.map(({ name, value }) => (
          <button
            key={value}
            type="button"
            className={value === annotationColor ? 'annotation-color-btn active' : 'annotation-color-btn'}
            style={{ backgroundColor: value }}
            title={name}
            onClick={() => setAnnotationColor(value)}
          />
        ))}
      </div>
      <div className="annotation-toolbar-separator" />
      <button
        type="button"
        className="annotation-tool-btn close"
        title={t('annotations.close', 'Close annotations')}
        onClick={() => setAnnotationMode(null)}
      >
        <CircleX size={16} />
      </button>
    </div>
  );
}

export default AnnotationToolbar;
