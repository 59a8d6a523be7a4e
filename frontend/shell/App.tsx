import { Suspense, useCallback, useEffect, useState, type MouseEvent } from 'react';
import { AnimatePresence, m } from 'framer-motion';
import { FileUp } from 'lucide-react';
import { invoke } from '../bridge/core';
import { listen, type UnlistenFn } from '../bridge/event';
import { useAppStore, type ToolId } from './appStore';
import { useUpdateStore } from './updateStore';
import { openDroppedFiles, openPaths } from './openDocuments';
import { listenForFileDrags } from './fileDrop';
import { handleShortcut } from './shortcuts';
import { TitleBar } from './TitleBar';
import { Toolbar } from './Toolbar';
import { Welcome } from './Welcome';
import { SearchBar } from './SearchBar';
import { lazyComponent, loadOnce } from './lazyComponent';

// The viewer and the tool dialogs load on first use, each with what it needs in chunks of its own:
// pdf.js and pdf-lib are most of the page's script, and the welcome screen needs neither, so its first
// paint does not wait for them. A new dialog is imported the same way, never with a plain import.
// The thumbnail column comes with the viewer's module, from one load asked for once. The annotation toolbar comes with them: loaded on its first
// use instead, it would push the pages down under a pointer already drawing on them.
type ViewerModules = {
  viewer: typeof import('../viewer/Viewer');
  sidebar: typeof import('../viewer/Sidebar');
  annotationToolbar: typeof import('../viewer/AnnotationToolbar');
};
const loadViewer = loadOnce<ViewerModules>(() =>
  import('../viewer/Viewer').then(async (viewer) => {
    const [sidebar, annotationToolbar] = await Promise.all([import('../viewer/Sidebar'), import('../viewer/AnnotationToolbar')]);
    return { viewer, sidebar, annotationToolbar };
  }),
);
const Viewer = lazyComponent(loadViewer, (m) => m.viewer.Viewer);
const Sidebar = lazyComponent(loadViewer, (m) => m.sidebar.Sidebar);
const AnnotationToolbar = lazyComponent(loadViewer, (m) => m.annotationToolbar.AnnotationToolbar);
const MergeTool = lazyComponent(() => import('../tools/MergeTool'), (m) => m.MergeTool);
const SplitTool = lazyComponent(() => import('../tools/SplitTool'), (m) => m.SplitTool);
const PageManager = lazyComponent(() => import('../tools/PageManager'), (m) => m.PageManager);
const CompressTool = lazyComponent(() => import('../tools/CompressTool'), (m) => m.CompressTool);
const WatermarkTool = lazyComponent(() => import('../tools/WatermarkTool'), (m) => m.WatermarkTool);
const ExportImagesTool = lazyComponent(() => import('../tools/ExportImagesTool'), (m) => m.ExportImagesTool);
const SignTool = lazyComponent(() => import('../sign/SignTool'), (m) => m.SignTool);
// Closed at start, the tools panel and the file browser are not part of the welcome screen's first frame:
// they load right after it, with the viewer, and mount once loaded, or both as soon as one is asked for.
// Once mounted they stay, so that they can play their exit.
const loadToolsPanel = () => import('./ToolsPanel');
const loadFileExplorer = () => import('./FileExplorer');
const ToolsPanel = lazyComponent(loadToolsPanel, (m) => m.ToolsPanel);
const FileExplorer = lazyComponent(loadFileExplorer, (m) => m.FileExplorer);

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
    case 'sign':
      return <SignTool />;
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
  const toolsOpen = useAppStore((s) => s.toolsOpen);
  const [panelsMounted, setPanelsMounted] = useState(false);

  const [explorerOpen, setExplorerOpen] = useState(false);
  const openFileBrowser = useCallback(() => setExplorerOpen(true), []);
  const closeFileBrowser = useCallback(() => setExplorerOpen(false), []);
  if (!panelsMounted && (toolsOpen || explorerOpen)) setPanelsMounted(true);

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

  // Once the welcome screen is out, the viewer loads in the background and starts pdf.js's worker,
  // so that opening a document waits for neither; the tools panel and the file browser follow.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        void loadViewer().then((m) => m.viewer.prepareDocumentWorker());
        void Promise.all([loadToolsPanel(), loadFileExplorer()]).then(() => setPanelsMounted(true));
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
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
    const stopFileDrags = listenForFileDrags();
    return () => {
      stopFileDrags();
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

  // Each opening of a dialog has an overlay of its own, so a dialog opened again while the closed one is
  // still leaving starts fresh instead of bringing the leaving one back with its state.
  const [opening, setOpening] = useState({ tool: activeTool, count: 0 });
  if (opening.tool !== activeTool) setOpening({ tool: activeTool, count: opening.count + (activeTool ? 1 : 0) });

  // Only a click on the backdrop itself closes the dialog; the tools panel below stays as it was.
  const onOverlayClick = (e: MouseEvent<HTMLDivElement>) => {
    if (e.target === e.currentTarget) setActiveTool(null);
  };

  return (
    <div className="app">
      <TitleBar />
      <Toolbar onOpenFile={openFileBrowser} onPrint={print} />
      {annotationMode && (
        <Suspense fallback={null}>
          <AnnotationToolbar />
        </Suspense>
      )}

      <div className="main-content">
        {activeTab ? (
          // One boundary, so that the thumbnail column and the viewer mount together: the viewer's hold
          // on the thumbnail run is then in place before the column's effects run.
          <Suspense fallback={null}>
            <Sidebar />
            <div style={viewerBoxStyle}>
              <SearchBar />
              <Viewer />
            </div>
          </Suspense>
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
          <m.div key="drag-overlay" className="drag-overlay" {...fade}>
            <div className="drag-overlay-content">
              <FileUp size={48} />
              {/* Fixed in English in both languages. */}
              <span className="drag-overlay-text">Drop PDF here</span>
            </div>
          </m.div>
        )}
      </AnimatePresence>

      {/* Shows itself while toolsOpen is set. */}
      {panelsMounted && (
        <Suspense fallback={null}>
          <ToolsPanel />
        </Suspense>
      )}

      {panelsMounted && (
        <Suspense fallback={null}>
          <FileExplorer isOpen={explorerOpen} onClose={closeFileBrowser} onSelect={(paths) => void openPaths(paths)} />
        </Suspense>
      )}

      {/* The next opening waits until the leaving dialog is gone: its removal resets what the next one
          starts from (the wizard's store). */}
      <AnimatePresence mode="wait">
        {activeTool && (
          <m.div key={`tool-modal-overlay-${opening.count}`} className="tool-modal-overlay" onClick={onOverlayClick} {...fade}>
            <Suspense fallback={null}>
              <ToolDialog tool={activeTool} />
            </Suspense>
          </m.div>
        )}
      </AnimatePresence>
    </div>
  );
}
