import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getDocument } from 'pdfjs-dist';
import { useAppStore, type DocumentTab } from '../shell/appStore';
import { renderThumbnails } from './thumbnails';
import { nearestScrollTop } from './viewerGeometry';
import './sidebar.css';

const selectActiveTab = (s: { tabs: DocumentTab[]; activeTabId: string | null }) =>
  s.tabs.find((t) => t.id === s.activeTabId);

export function Sidebar() {
  const { t } = useTranslation();
  const tab = useAppStore(selectActiveTab);
  const sidebarOpen = useAppStore((s) => s.sidebarOpen);
  const [thumbnails, setThumbnails] = useState<string[]>([]);
  const listRef = useRef<HTMLDivElement>(null);

  const tabId = tab?.id;
  const data = tab?.data;
  const numPages = tab?.numPages ?? 0;
  const currentPage = tab?.currentPage ?? 1;

  // One run per tab, bytes and page count; only the newest run fills the list.
  useEffect(() => {
    if (!data || numPages === 0) return;
    let stale = false;
    setThumbnails([]);
    // The worker takes over the buffer it is given, so it gets a copy.
    const task = getDocument({ data: data.slice() });
    task.promise
      .then((pdf) => renderThumbnails(pdf, numPages, () => stale))
      .then(
        (images) => {
          if (images && !stale) setThumbnails(images);
        },
        (err: unknown) => {
          if (!stale) console.error('Thumbnail generation failed:', err);
        },
      )
      .finally(() => void task.destroy());
    return () => {
      stale = true;
      void task.destroy();
    };
  }, [tabId, data, numPages]);

  // Keep the current page's entry in sight with the least movement.
  useEffect(() => {
    const list = listRef.current;
    const entry = list?.querySelector<HTMLElement>(`.sidebar-page[data-page-number="${currentPage}"]`);
    if (!list || !entry) return;
    const top = entry.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
    const target = nearestScrollTop({ top, bottom: top + entry.offsetHeight }, list.scrollTop, list.clientHeight);
    if (target !== null) list.scrollTo({ top: target, behavior: 'smooth' });
  }, [currentPage, tabId]);

  if (!tab) return null;

  const setCurrentPage = useAppStore.getState().setCurrentPage;
  const pages = Array.from({ length: numPages }, (_, i) => i + 1);
  return (
    <aside className={sidebarOpen ? 'sidebar' : 'sidebar collapsed'}>
      <div className="sidebar-header">
        <span className="sidebar-title">{t('sidebar.title', 'Thumbnails')}</span>
        <span className="sidebar-title sidebar-count">{numPages}</span>
      </div>
      <div className="sidebar-pages" ref={listRef}>
        {pages.map((pageNum) => (
          <div
            key={pageNum}
            className={pageNum === currentPage ? 'sidebar-page active' : 'sidebar-page'}
            data-page-number={pageNum}
            onClick={() => setCurrentPage(pageNum)}
          >
            <div className="sidebar-page-thumb">
              {thumbnails[pageNum - 1] ? (
                <img src={thumbnails[pageNum - 1]} alt={`Page ${pageNum}`} />
              ) : (
                <div className="sidebar-page-placeholder">{pageNum}</div>
              )}
            </div>
            <span className="sidebar-page-num">{pageNum}</span>
          </div>
        ))}
      </div>
    </aside>
  );
}

export default Sidebar;
