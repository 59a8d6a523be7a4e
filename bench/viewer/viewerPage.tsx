// The viewer, thumbnails and annotation strip laid out as the root lays them out, driven from run.mjs.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../frontend/i18n';
import '../../frontend/styles/index.css';
import { useAppStore } from '../../frontend/shell/appStore';
import { useAnnotationStore } from '../../frontend/viewer/annotationStore';
import { AnnotationToolbar } from '../../frontend/viewer/AnnotationToolbar';
import { Sidebar } from '../../frontend/viewer/Sidebar';
import { Viewer } from '../../frontend/viewer/Viewer';
import { prepareDocumentWorker } from '../../frontend/viewer/documentWorker';

// "?thumbnails=0" leaves the thumbnail column out, to tell its share of the memory from the viewer's.
const withThumbnails = new URLSearchParams(location.search).get('thumbnails') !== '0';
// As the root does once the welcome screen is out, pdf.js's worker is started ahead ("?warm=0" does not).
if (new URLSearchParams(location.search).get('warm') !== '0') prepareDocumentWorker();

function Bench() {
  const hasTab = useAppStore((s) => s.activeTabId !== null);
  const annotationMode = useAppStore((s) => s.annotationMode);
  return (
    <div className="app">
      {annotationMode && <AnnotationToolbar />}
      <div className="main-content">
        {hasTab && (
          <>
            {withThumbnails && <Sidebar />}
            <div style={{ flex: 1, minWidth: 0, height: '100%', position: 'relative', overflow: 'hidden' }}>
              <Viewer />
            </div>
          </>
        )}
      </div>
    </div>
  );
}

/** Opens a fixture as a tab the way the root does (count 0 until the viewer has loaded it). */
async function open(url: string): Promise<void> {
  const data = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const name = url.split('/').pop() ?? url;
  useAppStore.getState().addTab({ name, path: name, data, numPages: 0 });
}

/**
 * Resolves with the time from the call until page 1 carries a drawing key, seen by a mutation observer
 * just after the viewer sets it: the bare page, too, stops its clock as its text layer is done, not
 * at a later frame.
 */
async function timeFirstPage(url: string): Promise<number> {
  const data = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const start = performance.now();
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!document.querySelector('.viewer-page[data-page-number="1"]')?.getAttribute('data-rendered-key')) return;
      observer.disconnect();
      resolve(performance.now() - start);
    });
    observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-rendered-key'] });
    useAppStore.getState().addTab({ name: 'timed.pdf', path: 'timed.pdf', data, numPages: 0 });
  });
}

Object.assign(window, { ostrelBench: { appStore: useAppStore, annotationStore: useAnnotationStore, open, timeFirstPage } });

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Bench />
  </StrictMode>,
);
