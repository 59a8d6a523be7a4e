import { useCallback, useEffect, useState, type MouseEvent } from 'react';
import { AnimatePresence, motion } from 'framer-motion';
import { FileUp } from 'lucide-react';
import { invoke } from '../bridge/core';
import { listen, type UnlistenFn } from '../bridge/event';
import { useAppStore, type ToolId } from './appStore';
import { useUpdateStore } from './updateStore';
import { openDroppedFiles, openPaths } from './openDocuments';
import { handleShortcut } from './shortcuts';
import { TitleBar } from './TitleBar';
import { Toolbar } from './Toolbar';
import { Welcome } from './Welcome';
import { FileExplorer } from './FileExplorer';
import { SearchBar } from './SearchBar';
import { ToolsPanel } from './ToolsPanel';
import { Viewer } from '../viewer/Viewer';
import { Sidebar } from '../viewer/Sidebar';
import { AnnotationToolbar } from '../viewer/AnnotationToolbar';
import { MergeTool } from '../tools/MergeTool';
import { SplitTool } from '../tools/SplitTool';
import { PageManager } from '../tools/PageManager';
import { CompressTool } from '../tools/CompressTool';
import { WatermarkTool } from '../tools/WatermarkTool';
import { ExportImagesTool } from '../tools/ExportImagesTool';

const fade = {
  initial: { opacity: 0 },
  animate: { opacity: 1 },
  exit: { opacity: 0 },
  transition: { duration: 0.15 },
};

// Gives the viewer the whole remaining size so that the viewer, not this box, scrolls the pages; the search
// bar floats inside it.
const viewerBoxStyle = {
  flex: 1,
  minWidth: 0,
  height: '100%',
  position: 'relative',
  overflow: 'hidden',
} as const;

/** The dialog that `activeTool` names; every dialog reads the store itself. */
function ToolDialog({ tool }: { tool: ToolId | null }) {
  switch (tool) {
    case 'merge':
      return <MergeTool />;
    case 'split':
      return <SplitTool />;
    case 'page-manager':
      return <PageManager />;
    case 'compress':
      return <CompressTool />;
    case 'watermark':
      return <WatermarkTool />;
    case 'export-images':
      return <ExportImagesTool />;
    // "sign": SignTool mounts here.
    default:
      // Unknown values leave the overlay empty.
      return null;
  }
}

function print() {
  window.print();
}

export default function App() {
  const activeTab = useAppStore((s) => s.tabs.find((t) => t.id === s.activeTabId));
  const theme = useAppStore((s) => s.theme);
  const isDragging = useAppStore((s) => s.isDragging);
  const activeTool = useAppStore((s) => s.activeTool);
  const annotationMode = useAppStore((s) => s.annotationMode);
  const setActiveTool = useAppStore((s) => s.setActiveTool);

  const [explorerOpen, setExplorerOpen] = useState(false);
  const openFileBrowser = useCallback(() => setExplorerOpen(true), []);
  const closeFileBrowser = useCallback(() => setExplorerOpen(false), []);

  // Start-up, in this order: theme attribute, update check, queued paths, then the second-launch
  // subscription. Effects run in declaration order, so the queue is always asked for before subscribing.
  useEffect(() => {
    document.documentElement.setAttribute('data-theme', theme);
  }, [theme]);

  useEffect(() => {
    void useUpdateStore.getState().checkForUpdates();
  }, []);

  useEffect(() => {
    invoke<string[]>('get_pending_files')
      .then((paths) => {
        if (paths.length > 0) return openPaths(paths);
      })
      .catch((e) => console.error('Failed to get pending files:', e));
  }, []);

  useEffect(() => {
    let unlisten: UnlistenFn | undefined;
    let removed = false;
    listen<string[]>('open-files', (event) => void openPaths(event.payload))
      .then((fn) => {
        // Unmounted before the host answered: end the subscription as soon as it exists.
        if (removed) fn();
        else unlisten = fn;
      })
      .catch((e) => console.error('Failed to listen for open-files:', e));
    return () => {
      removed = true;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    const { setIsDragging } = useAppStore.getState();
    // Only drags from outside carry files; the page manager's own page drags must not raise the overlay.
    const onDragOver = (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.dataTransfer?.types.includes('Files') && !useAppStore.getState().isDragging) setIsDragging(true);
    };
    const onDragLeave = (e: DragEvent) => {
      e.preventDefault();
      // Moving between elements fires dragleave too; only leaving the window has no related target.
      if (e.relatedTarget === null) setIsDragging(false);
    };
    const onDrop = (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setIsDragging(false);
      void openDroppedFiles(Array.from(e.dataTransfer?.files ?? []));
    };
    document.addEventListener('dragover', onDragOver);
    document.addEventListener('dragleave', onDragLeave);
    document.addEventListener('drop', onDrop);
    return () => {
      document.removeEventListener('dragover', onDragOver);
      document.removeEventListener('dragleave', onDragLeave);
      document.removeEventListener('drop', onDrop);
    };
  }, []);

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => handleShortcut(e, { openFileBrowser });
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [openFileBrowser]);

  // Only a click on the backdrop itself closes the dialog; the tools panel below stays as it was.
  const onOverlayClick = (e: MouseEvent<HTMLDivElement>) => {
    if (e.target === e.currentTarget) setActiveTool(null);
  };

  return (
    <div className="app">
      <TitleBar />
      <Toolbar onOpenFile={openFileBrowser} onPrint={print} />
      {annotationMode && <AnnotationToolbar />}

      <div className="main-content">
        {activeTab ? (
          <>
            <Sidebar />
            <div style={viewerBoxStyle}>
              <SearchBar />
              <Viewer />
            </div>
          </>
        ) : (
          <Welcome onOpenFile={openFileBrowser} isDragging={isDragging} />
        )}
      </div>

      {activeTab && activeTab.numPages > 1 && (
        <div className="page-indicator">
          {activeTab.currentPage} / {activeTab.numPages}
        </div>
      )}

      <AnimatePresence>
        {isDragging && (
          <motion.div key="drag-overlay" className="drag-overlay" {...fade}>
            <div className="drag-overlay-content">
              <FileUp size={48} />
              {/* Fixed in English in both languages. */}
              <span className="drag-overlay-text">Drop PDF here</span>
            </div>
          </motion.div>
        )}
      </AnimatePresence>

      {/* Shows itself while toolsOpen is set. */}
      <ToolsPanel />

      <FileExplorer isOpen={explorerOpen} onClose={closeFileBrowser} onSelect={(paths) => void openPaths(paths)} />

      <AnimatePresence>
        {activeTool && (
          <motion.div key="tool-modal-overlay" className="tool-modal-overlay" onClick={onOverlayClick} {...fade}>
            <ToolDialog tool={activeTool} />
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
