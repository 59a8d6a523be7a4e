import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ComponentProps, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { useAppStore, type DocumentTab } from '../shell/appStore';
import PageBox from './PageBox';
import { elementGroups, keptElement } from './keptElement';
import { afterFirstDrawing } from './firstDrawing';
import { DrawingQueue } from './drawingQueue';
import { PageColumn } from './pageColumn';
import { PageGroups } from './pageGroups';
import * as pages from './pageDrawing';
import { ScrollFollower } from './scrollFollower';
import { KeptDocument } from './keptDocument';
import { noteViewScrolled } from './pagesWaiting';
import { openDocument, type DocumentHold } from './sharedDocument';
import { followShadowPictures } from './shadowPictures';
import { isInView, wheelZoom } from './viewerGeometry';
import './viewer.css';

export { prepareDocumentWorker } from './documentWorker';

/** Delay of the render pass after the document, zoom, rotation or page count changed. */
const SETTLE_PASS_MS = 50;
/**
 * Page boxes put in at once below the current page, enough for its render window at the smallest
 * zoom; the others follow the first drawing.
 */
const FIRST_BOXES = 12;

/** Page boxes a group holds: a group far from the view holds its boxes out of the layout (pageGroups.ts). */
const GROUP_PAGES = 20;
/** How long the page boxes of a new document wait at most for its current page's drawing to start. */
const EARLY_PAGE_WAIT_MS = 100;
/** How long after a document shows what waits for its first drawing, the other near pages too, waits at most. */
const FIRST_DRAWING_WAIT_MS = 5000;

const selectActiveTab = (s: { tabs: DocumentTab[]; activeTabId: string | null }) =>
  s.tabs.find((t) => t.id === s.activeTabId);

/** The column, the scroll follower and the drawing queue of one viewer, wired to each other. */
function makeParts(viewer: () => HTMLElement | null) {
  const column = new PageColumn();
  const groups = new PageGroups();
  const store = () => useAppStore.getState();
  const activeTab = () => store().getActiveTab();
  const kept = new KeptDocument();
  const leave = (data: Uint8Array, hold: DocumentHold) => {
    kept.keep(data, hold);
    kept.dropUnless(isTabData);
  };
  let queue: DrawingQueue | null = null;
  const follower = new ScrollFollower({ viewer, boxes: column.boxes, groups, store, settled: () => queue?.pass() });
  queue = new DrawingQueue({ column, groups, viewer, activeTab, follower, pages, leave });
  return { column, groups, follower, queue, kept };
}

/** Whether some tab holds these very bytes. */
const isTabData = (data: Uint8Array) => useAppStore.getState().tabs.some((t) => t.data === data);

/**
 * The page view of the active tab: React renders the column of page boxes that `PageColumn` holds; the
 * drawing queue draws into them, and the scroll follower keeps the current page and the scroll position
 * in step. The effects below only tell those parts what changed.
 */
export function Viewer() {
  const { t } = useTranslation();
  const tab = useAppStore(selectActiveTab);
  const annotationMode = useAppStore((s) => s.annotationMode);

  const tabId = tab?.id;
  const data = tab?.data;
  const numPages = tab?.numPages ?? 0;
  const currentPage = tab?.currentPage ?? 1;
  const zoom = tab?.zoom ?? 1;
  const rotation = tab?.rotation ?? 0;

  const viewerRef = useRef<HTMLDivElement | null>(null);
  const [{ column, groups, follower, queue, kept }] = useState(() => makeParts(() => viewerRef.current));
  const { pageSizes, canvasPages, listed } = useSyncExternalStore(column.subscribe, column.read);
  // The document shown; a new one is what the effects below start over for.
  const [doc, setDoc] = useState<unknown>(null);
  const [loading, setLoading] = useState(true);
  // The bytes the last load that ended was for. Until the load of the active tab's bytes ends the loading
  // view shows, from the render that brings the new tab on: the new tab's boxes would otherwise be put
  // in for that one render and taken out again, a thousand of them for a tab left at its page 1,000.
  const [loadedFor, setLoadedFor] = useState<Uint8Array | null>(null);
  const [viewerEl, setViewerEl] = useState<HTMLDivElement | null>(null);
  // The element of each page box (keptElement): a drawing, a page given back or a new current page
  // each render the column.
  const boxElements = useRef(new Map<number, ReactElement<ComponentProps<typeof PageBox>>>());

  const [setViewerNode] = useState(() => (node: HTMLDivElement | null) => {
    viewerRef.current = node;
    setViewerEl(node);
  });

  // What can wait does so until the first drawing of what this load brings. In a layout effect ahead
  // of the load's, so that the hold is in place before the load starts and before the thumbnail
  // column's effects of the same change run. When the viewer goes, the unmount below lets go.
  useLayoutEffect(() => {
    if (!tabId || !data) return;
    queue.holdWaiting();
  }, [tabId, data, queue]);

  // Loading: only the newest load may touch the viewer or the store. Started as the loading view is
  // committed rather than after it is painted: the worker then parses while that frame goes out.
  useLayoutEffect(() => {
    if (!tabId || !data) return;
    let stale = false;
    let settled = false;
    setLoading(true);
    column.startLoad();
    queue.startLoad();
    // Back to the tab the view last left: its document is still open, with its pages and fonts.
    const hold = kept.take(data) ?? openDocument(data);
    hold.promise.then(
      (pdf) => {
        settled = true;
        if (stale) {
          hold.release();
          return;
        }
        const started = queue.show(pdf, hold, data);
        // The boxes go in once the current page's drawing has its page and is under way, a round trip to
        // the worker: rendered and laid out first, they held the page's answer back by some 40 ms, and the
        // worker then made the page's operators only after that. A page that does not come in time waits
        // no longer.
        let shown = false;
        const show = () => {
          if (shown || stale) return;
          shown = true;
          clearTimeout(showTimer);
          setDoc(pdf);
          useAppStore.getState().setNumPages(pdf.numPages);
          setLoadedFor(data);
          setLoading(false);
        };
        const showTimer = setTimeout(show, EARLY_PAGE_WAIT_MS);
        void started.then(show);
      },
      (err: unknown) => {
        settled = true;
        hold.release();
        if (stale) return;
        console.error('Failed to load PDF:', err);
        queue.clear();
        setDoc(null);
        setLoadedFor(data);
        setLoading(false);
      },
    );
    return () => {
      stale = true;
      // A load still under way is dropped at once; a finished one is released by whoever holds it.
      if (!settled) hold.release();
    };
  }, [tabId, data, column, queue, kept]);

  // The document kept for a switch back goes once no tab holds its bytes (closed, or new bytes applied).
  useEffect(() => useAppStore.subscribe(() => kept.dropUnless(isTabData)), [kept]);

  // Should the first drawing never end (a page pdf.js never answers for), nothing waits for good.
  useEffect(() => {
    if (loading) return;
    const timer = setTimeout(() => {
      queue.letWaitingStart();
      queue.startNeighbours();
    }, FIRST_DRAWING_WAIT_MS);
    return () => clearTimeout(timer);
  }, [loading, doc, queue]);

  // A thousand boxes laid out at once hold back the first drawing by about as long as it takes; the
  // boxes below the first screenful join once it is done. The boxes above stay where they are.
  useEffect(() => {
    if (numPages <= listed) return;
    return afterFirstDrawing(() => column.setListed(numPages));
  }, [tabId, data, numPages, listed, column]);

  // The shadows of the page boxes and thumbnails as pictures of the theme's, while the viewer shows.
  // Drawing them costs some 10 ms, so they wait for the first drawing; the box-shadows stand in until then.
  useEffect(() => {
    let stop: (() => void) | null = null;
    const withdraw = afterFirstDrawing(() => (stop = followShadowPictures()));
    return () => {
      withdraw();
      stop?.();
    };
  }, []);

  // Let go of the document shown, and of what waits for its drawing, when the viewer goes.
  useEffect(
    () => () => {
      follower.stop();
      queue.clear();
      kept.clear();
    },
    [follower, queue, kept],
  );

  // A pass shortly after the document, zoom, rotation or page count settles.
  useEffect(() => {
    if (loading) return;
    const timer = setTimeout(() => queue.pass(), SETTLE_PASS_MS);
    return () => clearTimeout(timer);
  }, [loading, doc, zoom, rotation, numPages, queue]);

  // A new zoom, rotation or document makes every drawing stale; redraw the near pages next frame. Asked
  // for as the boxes are committed, so that frame is the one about to be painted, not the one after.
  useLayoutEffect(() => {
    queue.forgetKeys();
    const frame = requestAnimationFrame(() => queue.pass());
    return () => cancelAnimationFrame(frame);
  }, [doc, zoom, rotation, queue]);

  // A document comes in with the view at its current page (a tab switched back to, bytes replaced), so
  // that its early drawing lands in view; the glide below then settles it.
  useLayoutEffect(() => {
    const viewer = viewerRef.current;
    const page = useAppStore.getState().getActiveTab()?.currentPage ?? 1;
    const box = column.boxes.get(page);
    if (!doc || !viewer || !box) return;
    groups.reveal(box);
    if (!isInView(box.getBoundingClientRect(), viewer.getBoundingClientRect())) follower.jumpTo(page);
  }, [doc, column, groups, follower]);

  // Follow the current page when something else changed it, and after every load. Not to the new
  // tab's page over the last tab's document: that glide would keep the one after the load from starting.
  useEffect(() => {
    const viewer = viewerRef.current;
    const box = column.boxes.get(currentPage);
    if (!doc || !queue.shows(data) || follower.following || !viewer || !box) return;
    groups.reveal(box);
    // After a load the current page is mostly in view already, so it is the one drawn first and the
    // glide only settles it at the top. Without compositing each frame of a glide paints the whole view
    // again, and those frames held up that drawing: such a glide waits for the first drawing to be out.
    // One to a page elsewhere starts now.
    if (!queue.isFirstDrawingOut && isInView(box.getBoundingClientRect(), viewer.getBoundingClientRect())) {
      return afterFirstDrawing(() => {
        if (!follower.following) follower.glideTo(currentPage);
      });
    }
    follower.glideTo(currentPage);
  }, [doc, data, currentPage, column, groups, follower, queue]);

  // Ctrl and the wheel zoom the page view instead of the whole web view.
  useEffect(() => {
    if (!viewerEl) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      const store = useAppStore.getState();
      const active = store.getActiveTab();
      if (active) store.setZoom(wheelZoom(active.zoom, event.deltaY));
    };
    viewerEl.addEventListener('wheel', onWheel, { passive: false });
    return () => viewerEl.removeEventListener('wheel', onWheel);
  }, [viewerEl]);

  if (!tabId) return null;

  if (loading || loadedFor !== data) {
    return (
      <div className="loading">
        <div className="loading-spinner" />
        <div className="loading-text">{t('app.loadingPdf', 'Loading PDF...')}</div>
      </div>
    );
  }

  // Tracking waits while the view follows a change, but drawing does not: a reader who scrolls on
  // through a glide's quiet time would otherwise see blank pages until it ends. The pass comes first:
  // it shows the groups of boxes near the view, the probe's among them, so tracking reads their boxes.
  const onScroll = () => {
    noteViewScrolled();
    queue.pass();
    follower.track();
  };
  const boxCount = Math.min(numPages, Math.max(listed, currentPage + FIRST_BOXES));
  const boxGroups = elementGroups(boxCount, GROUP_PAGES, 'viewer-group', '--viewer-group-pages', (pageNum) =>
    keptElement(boxElements.current, pageNum, PageBox, {
      pageNum,
      hasCanvas: canvasPages.has(pageNum),
      size: pageSizes.get(pageNum),
      tabId,
      annotationMode,
      boxRef: column.boxRef(pageNum),
    }),
  );
  return (
    <div className="viewer" ref={setViewerNode} onScroll={onScroll}>
      <div className="viewer-canvas-wrapper">{boxGroups}</div>
    </div>
  );
}

export default Viewer;
