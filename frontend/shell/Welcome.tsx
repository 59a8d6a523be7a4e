import { useTranslation } from 'react-i18next';
import { m } from 'framer-motion';
import { FileUp, FolderOpen } from 'lucide-react';
import '../styles/welcome.css';

export interface WelcomeProps {
  onOpenFile: () => void;
  isDragging: boolean;
}

const rise = (delay: number) => ({
  initial: { opacity: 0, y: 20 },
  animate: { opacity: 1, y: 0 },
  transition: { delay, duration: 0.4 },
});

export function Welcome({ onOpenFile, isDragging }: WelcomeProps) {
  const { t } = useTranslation();

  return (
    <div className="welcome">
      <m.div
        className="welcome-icon"
        initial={{ scale: 0.5, opacity: 0 }}
        animate={{ scale: 1, opacity: 1 }}
        transition={{ type: 'spring', stiffness: 200, damping: 20, delay: 0.1 }}
      >
        <svg
          width={36}
          height={36}
          viewBox="0 0 24 24"
          fill="none"
          stroke="white"
          strokeWidth={1.5}
          strokeLinecap="round"
          strokeLinejoin="round"
          aria-hidden="true"
        >
          <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8Z" />
          <polyline points="14 2 14 8 20 8" />
          <line x1="16" y1="13" x2="8" y2="13" />
          <line x1="16" y1="17" x2="8" y2="17" />
          <polyline points="10 9 9 9 8 9" />
        </svg>
      </m.div>

      <m.h1 className="welcome-title" {...rise(0.2)}>
        {t('welcome.title')}
      </m.h1>

      <m.p className="welcome-subtitle" {...rise(0.3)}>
        {t('welcome.subtitle')}
        <br />
        {t('welcome.dragSubtitle')}
      </m.p>

      {/* Drops are handled by the root for the whole window; the zone only shows that they are welcome. */}
      <m.div
        className={isDragging ? 'welcome-dropzone drag-over' : 'welcome-dropzone'}
        {...rise(0.4)}
        whileHover={{ scale: 1.02 }}
        whileTap={{ scale: 0.98 }}
        onClick={onOpenFile}
      >
        <FileUp size={32} style={{ color: 'var(--text-tertiary)' }} />
        <div className="welcome-dropzone-text">{t('welcome.dragDrop')}</div>
        <div className="welcome-dropzone-hint">
          {t('welcome.orText')} {t('welcome.openBtn')}
        </div>
      </m.div>

      <m.button
        type="button"
        className="welcome-btn"
        {...rise(0.5)}
        // The motion owns the transform, so the 1 px lift of the hover rides along here.
        whileHover={{ scale: 1.03, y: -1 }}
        whileTap={{ scale: 0.97 }}
        onClick={onOpenFile}
      >
        <FolderOpen size={16} />
        {t('toolbar.openFile')}
      </m.button>

      <m.div
        className="welcome-shortcuts"
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        transition={{ delay: 0.7, duration: 0.5 }}
      >
        <span className="welcome-shortcut">
          <kbd>Ctrl</kbd> + <kbd>O</kbd> {t('toolbar.openFile')}
        </span>
        <span className="welcome-shortcut">
          <kbd>Ctrl</kbd> + <kbd>F</kbd> {t('toolbar.search')}
        </span>
        {/* "Zoom" is the same word in both languages and has no key. */}
        <span className="welcome-shortcut">
          <kbd>Ctrl</kbd> + <kbd>+/-</kbd> Zoom
        </span>
      </m.div>
    </div>
  );
}

export default Welcome;
