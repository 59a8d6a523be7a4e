import { type ChangeEvent, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import {
  ChevronLeft,
  ChevronRight,
  FolderOpen,
  Globe,
  Highlighter,
  Maximize2,
  Moon,
  PanelLeftClose,
  PanelLeftOpen,
  Printer,
  RotateCw,
  Search,
  Sun,
  Wrench,
  ZoomIn,
  ZoomOut,
} from 'lucide-react';
import { useAppStore } from './appStore';
import { formatZoom, parsePageInput } from './pageField';
import '../styles/toolbar.css';

export interface ToolbarProps {
  onOpenFile: () => void;
  onPrint: () => void;
}

export function Toolbar({ onOpenFile, onPrint }: ToolbarProps) {
  const { t } = useTranslation();

  const activeTab = useAppStore((s) => s.tabs.find((tab) => tab.id === s.activeTabId));
  const sidebarOpen = useAppStore((s) => s.sidebarOpen);
  const toolsOpen = useAppStore((s) => s.toolsOpen);
  const annotationMode = useAppStore((s) => s.annotationMode);
  const searchOpen = useAppStore((s) => s.searchOpen);
  const language = useAppStore((s) => s.language);
  const theme = useAppStore((s) => s.theme);

  const toggleSidebar = useAppStore((s) => s.toggleSidebar);
  const setCurrentPage = useAppStore((s) => s.setCurrentPage);
  const zoomIn = useAppStore((s) => s.zoomIn);
  const zoomOut = useAppStore((s) => s.zoomOut);
  const resetZoom = useAppStore((s) => s.resetZoom);
  const setZoom = useAppStore((s) => s.setZoom);
  const setToolsOpen = useAppStore((s) => s.setToolsOpen);
  const setAnnotationMode = useAppStore((s) => s.setAnnotationMode);
  const rotate = useAppStore((s) => s.rotate);
  const setSearchOpen = useAppStore((s) => s.setSearchOpen);
  const setLanguage = useAppStore((s) => s.setLanguage);
  const toggleTheme = useAppStore((s) => s.toggleTheme);

  // The field always shows the store's page: text that yields no number is simply not taken, and React
  // puts the current page back.
  const goToTyped = (text: string) => {
    const page = parsePageInput(text);
    if (page !== null) setCurrentPage(page);
  };
  const onPageChange = (e: ChangeEvent<HTMLInputElement>) => goToTyped(e.target.value);
  const onPageKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') goToTyped(e.currentTarget.value);
  };

  const sidebarTitle = sidebarOpen ? t('toolbar.hideSidebar') : t('toolbar.showSidebar');

  return (
    <div className="toolbar">
      <div className="toolbar-group">
        <button type="button" className="toolbar-btn" title={sidebarTitle} onClick={toggleSidebar}>
          {sidebarOpen ? <PanelLeftClose size={16} /> : <PanelLeftOpen size={16} />}
        </button>
        <button type="button" className="toolbar-btn" title={t('toolbar.openFile')} onClick={onOpenFile}>
          <FolderOpen size={16} />
        </button>
      </div>

      {activeTab && (
        <div className="toolbar-group">
          <button
            type="button"
            className="toolbar-btn"
            title={t('toolbar.prevPage')}
            disabled={activeTab.currentPage <= 1}
            onClick={() => setCurrentPage(activeTab.currentPage - 1)}
          >
            <ChevronLeft size={16} />
          </button>
          <input
            type="text"
            className="toolbar-input"
            value={activeTab.currentPage}
            onChange={onPageChange}
            onKeyDown={onPageKeyDown}
          />
          <span className="toolbar-label">/ {activeTab.numPages}</span>
          <button
            type="button"
            className="toolbar-btn"
            title={t('toolbar.nextPage')}
            disabled={activeTab.currentPage >= activeTab.numPages}
            onClick={() => setCurrentPage(activeTab.currentPage + 1)}
          >
            <ChevronRight size={16} />
          </button>
        </div>
      )}

      {activeTab && (
        <div className="toolbar-zoom">
          <button type="button" className="toolbar-btn" title={t('toolbar.zoomOut')} onClick={zoomOut}>
            <ZoomOut size={16} />
          </button>
          <button
            type="button"
            className="toolbar-zoom-value"
            title={t('toolbar.resetZoom')}
            onClick={resetZoom}
          >
            {formatZoom(activeTab.zoom)}
          </button>
          <button type="button" className="toolbar-btn" title={t('toolbar.zoomIn')} onClick={zoomIn}>
            <ZoomIn size={16} />
          </button>
          <button type="button" className="toolbar-btn" title={t('toolbar.fitWidth')} onClick={() => setZoom(1)}>
            <Maximize2 size={14} />
          </button>
        </div>
      )}

      <div className="toolbar-spacer" />

      <div className="toolbar-group">
        {/* Shown without a document too: the merge card of the panel works without one. */}
        <button
          type="button"
          className={toolsOpen ? 'toolbar-btn active' : 'toolbar-btn'}
          title={t('toolbar.proTools')}
          onClick={() => setToolsOpen(!toolsOpen)}
        >
          <Wrench size={16} />
        </button>
        {activeTab && (
          <>
            <button
              type="button"
              className={annotationMode ? 'toolbar-btn active' : 'toolbar-btn'}
              title={t('toolbar.annotate')}
              onClick={() => setAnnotationMode(annotationMode ? null : 'highlight')}
            >
              <Highlighter size={16} />
            </button>
            <button type="button" className="toolbar-btn" title={t('toolbar.rotate')} onClick={rotate}>
              <RotateCw size={16} />
            </button>
            <button
              type="button"
              className={searchOpen ? 'toolbar-btn active' : 'toolbar-btn'}
              title={t('toolbar.search')}
              onClick={() => setSearchOpen(!searchOpen)}
            >
              <Search size={16} />
            </button>
            <button type="button" className="toolbar-btn" title={t('toolbar.print')} onClick={onPrint}>
              <Printer size={16} />
            </button>
          </>
        )}
      </div>

      <div className="toolbar-group">
        <button
          type="button"
          className="toolbar-btn"
          title={language === 'en' ? t('app.languageEN') : t('app.languageES')}
          onClick={() => setLanguage(language === 'en' ? 'es' : 'en')}
        >
          <Globe size={16} />
          <span style={{ marginLeft: 4, fontSize: 10, fontWeight: 600 }}>{language.toUpperCase()}</span>
        </button>
        <button
          type="button"
          className="toolbar-btn"
          title={theme === 'dark' ? t('app.themeLight') : t('app.themeDark')}
          onClick={toggleTheme}
        >
          {theme === 'dark' ? <Sun size={16} /> : <Moon size={16} />}
        </button>
      </div>
    </div>
  );
}

export default Toolbar;
