import { useEffect, useLayoutEffect, useRef, useState, type ComponentProps, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { useAppStore, type DocumentTab } from '../shell/appStore';
import { afterFirstDrawing } from './firstDrawing';
import SidebarPage from './SidebarPage';
import { elementGroups, keptElement } from './keptElement';
import { holdDocument, type DocumentHold } from './sharedDocument';
import { hideGroups, showGroupOf, showNearGroups } from './shownGroups';
import { renderThumbnails } from './thumbnails';
import { nearestScrollTop } from './viewerGeometry';
import './sidebar.css';

/** Entries listed at once, more than a window of any height shows; the rest follow the viewer's first drawing. */
const FIRST_ENTRIES = 24;

/** Entries a group holds: the web view skips a group far from the list's view as one box (sidebar.css). */
const GROUP_ENTRIES = 50;

const selectActiveTab = (s: { tabs: DocumentTab[]; activeTabId: string | null }) =>
  s.tabs.find((t) => t.id === s.activeTabId);

export function Sidebar() {
  const { t } = useTranslation();
  const tab = useAppStore(selectActiveTab);
  const sidebarOpen = useAppStore((s) => s.sidebarOpen);
  const [thumbnails, setThumbnails] = useState<string[]>([]);
  // How many entries the list has grown to for which bytes; see FIRST_ENTRIES. Another tab's bytes start
  // again from the first screenful, so that switching back to a long document does not lay out all of
  // its entries ahead of its first drawing.
  const [listedFor, setListedFor] = useState<{ data: Uint8Array | undefined; count: number }>({ data: undefined, count: 0 });
  const listRef = useRef<HTMLDivElement>(null);
  // The element of each entry (keptElement): a new current page changes two entries of thousands.
  const entryElements = useRef(new Map<number, ReactElement<ComponentProps<typeof SidebarPage>>>());

  const tabId = tab?.id;
  const data = tab?.data;
  const numPages = tab?.numPages ?? 0;
  const currentPage = tab?.currentPage ?? 1;
  const listed = listedFor.data === data ? listedFor.count : 0;

  // One run per tab, bytes and page count; only the newest run fills the list.
  useEffect(() => {
    if (!data || numPages === 0) return;
    let stale = false;
    let hold: DocumentHold | null = null;
    // An empty list is kept as it is: a new one would render every entry again for nothing.
    setThumbnails((prev) => (prev.length === 0 ? prev : []));
    // The run draws on the script thread the viewer draws on, so it waits for the viewer's first page.
    const withdraw = afterFirstDrawing(() => {
      if (stale) return;
      // The viewer's document of the same bytes, so no second worker, copy or parse; the run lets go
      // of it when it ends, and it stays open for as long as the viewer shows it.
      const run = holdDocument(data);
      hold = run;
      run.promise
        .then((pdf) => renderThumbnails(pdf, run, numPages, () => stale))
        .then(
          (images) => {
            if (images && !stale) setThumbnails(images);
          },
          (err: unknown) => {
            if (!stale) console.error('Thumbnail generation failed:', err);
          },
        )
        .finally(() => run.release());
    });
    return () => {
      stale = true;
      withdraw();
      hold?.release();
    };
  }, [tabId, data, numPages]);

  // Laying out a thousand entries at once costs the web view about as long as drawing the page the
  // reader opened; entries past the first screenful join once that page is drawn.
  useEffect(() => {
    if (numPages <= listed) return;
    return afterFirstDrawing(() => setListedFor({ data, count: numPages }));
  }, [tabId, data, numPages, listed]);

  const count = Math.min(numPages, Math.max(listed, FIRST_ENTRIES));

  // Another document's entries start hidden again, and the groups in sight show before they are painted.
  useLayoutEffect(() => {
    if (listRef.current) hideGroups(listRef.current);
  }, [tabId, data]);
  useLayoutEffect(() => {
    if (listRef.current) showNearGroups(listRef.current);
  }, [tabId, data, count]);

  // Groups come into sight by scrolling the list or by a taller window. The scroll event comes before
  // the frame that paints the new position, so a group shown from it is painted whole.
  const hasList = tab !== undefined;
  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const show = () => showNearGroups(list);
    list.addEventListener('scroll', show, { passive: true });
    window.addEventListener('resize', show);
    return () => {
      list.removeEventListener('scroll', show);
      window.removeEventListener('resize', show);
    };
  }, [hasList]);

  // Keep the current page's entry in sight with the least movement.
  useEffect(() => {
    const list = listRef.current;
    const entry = list?.querySelector<HTMLElement>(`.sidebar-page[data-page-number="${currentPage}"]`);
    if (!list || !entry) return;
    showGroupOf(entry);
    const top = entry.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
    const target = nearestScrollTop({ top, bottom: top + entry.offsetHeight }, list.scrollTop, list.clientHeight);
    if (target !== null) list.scrollTo({ top: target, behavior: 'smooth' });
  }, [currentPage, tabId, listed]);

  if (!tab) return null;

  const setCurrentPage = useAppStore.getState().setCurrentPage;
  const groups = elementGroups(count, GROUP_ENTRIES, 'sidebar-group', '--sidebar-group-entries', (pageNum) =>
    keptElement(entryElements.current, pageNum, SidebarPage, {
      pageNum,
      active: pageNum === currentPage,
      image: thumbnails[pageNum - 1],
      onSelect: setCurrentPage,
    }),
  );
  return (
    <aside className={sidebarOpen ? 'sidebar' : 'sidebar collapsed'}>
      <div className="sidebar-header">
        <span className="sidebar-title">{t('sidebar.title', 'Thumbnails')}</span>
        <span className="sidebar-title sidebar-count">{numPages}</span>
      </div>
      <div className="sidebar-pages" ref={listRef}>
        {groups}
      </div>
    </aside>
  );
}

export default Sidebar;
