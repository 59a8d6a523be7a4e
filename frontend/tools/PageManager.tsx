import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { motion } from 'framer-motion';
import { Download, RotateCw, Trash2 } from 'lucide-react';
import { useAppStore, type DocumentTab } from '../shell/appStore';
import { extractPages } from './pdfOperations';
import { chooseSavePath, PDF_FILTER, writeFile } from './toolFiles';
import { drawPageThumbnails } from './pageThumbnails';
import { canDelete, clickSelection, deletePages, firstWord, movePage, pageManagerSubtitle } from './pageSelection';
import { closeAfterRun, putIntoTab } from './tabResult';
import { documentInOrder } from './documentResult';
import { bytesOf, freshCopy, onTabBytes, turned } from './pageManagerCopy';
import { toolModalMotion } from './toolMotion';
import { useOnePress } from './onePress';
import './page-manager.css';
import { ToolModalHeader } from './ToolModalHeader';
import { ToolModalFooter } from './ToolModalFooter';
import { PageGridCell, type PageGridHandlers } from './PageGridCell';
import { GRID_SLICE, useGrowingCount } from './pageGridSlices';

const pagesFrom1To = (count: number) => Array.from({ length: count }, (_, i) => i + 1);

/** The index of the first page of the grid that shows in its scrolled view; 0 when none does. */
function firstInView(grid: HTMLElement | null): number {
  const view = grid?.parentElement;
  if (!grid || !view) return 0;
  const top = view.getBoundingClientRect().top;
  const pages = grid.children;
  let low = 0;
  let high = pages.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (pages[mid].getBoundingClientRect().bottom > top) high = mid;
    else low = mid + 1;
  }
  return low < pages.length ? low : 0;
}

/** The page manager of the active tab; nothing without one. */
export function PageManager() {
  const tab = useAppStore((s) => s.tabs.find((t) => t.id === s.activeTabId));
  if (!tab) return null;
  // A fresh working copy for another tab; a step still running for the old copy changes nothing here.
  return <PageManagerDialog key={tab.id} tab={tab} />;
}

function PageManagerDialog({ tab }: { tab: DocumentTab }) {
  const { t } = useTranslation();
  const setActiveTool = useAppStore((s) => s.setActiveTool);
  const open = useAppStore((s) => s.activeTool === 'page-manager');

  const [order, setOrder] = useState(() => pagesFrom1To(tab.numPages));
  const [workingBytes, setWorkingBytes] = useState<Uint8Array | null>(null);
  // The tab's bytes, followed while the dialog is open: another run may update the tab meanwhile. A closing
  // dialog (its own apply among the reasons) keeps what it had and draws nothing from the new document.
  const [tabBytes, setTabBytes] = useState(tab.data);
  if (open && tab.data !== tabBytes) setTabBytes(tab.data);
  const [selection, setSelection] = useState<number[]>([]);
  const [thumbnails, setThumbnails] = useState<string[]>([]);
  const [dragTarget, setDragTarget] = useState<number | null>(null);
  const [modified, setModified] = useState(false);
  // Steps may overlap (a rotation while an extraction waits for its dialog): busy until the last ends.
  const [running, setRunning] = useState(0);

  // A tab opened just before the dialog has its pages counted by the viewer later: seed again then,
  // as long as nothing was changed. Not remounted, since an exiting dialog must keep its elements.
  const [seededCount, setSeededCount] = useState(tab.numPages);
  if (tab.numPages !== seededCount && !modified) {
    setSeededCount(tab.numPages);
    setOrder(pagesFrom1To(tab.numPages));
    setSelection([]);
  }

  // Steps read the working copy as it stands when they start, not as it stood at the last render.
  const copyRef = useRef(freshCopy(tab.data));
  const dragSource = useRef<number | null>(null);
  const dragTargetRef = useRef<number | null>(null);
  // Rotations run one after another, each from the bytes the one before produced, so none is lost.
  const rotations = useRef<Promise<void>>(Promise.resolve());

  // The tab's bytes in the store now, which a render may not have seen yet.
  const storedTabBytes = () => useAppStore.getState().tabs.find((t) => t.id === tab.id)?.data ?? copyRef.current.base;
  // The working copy on the tab's bytes as they stand now.
  const currentCopy = () => onTabBytes(copyRef.current, storedTabBytes());
  const step = useCallback(async (body: () => Promise<void>) => {
    setRunning((n) => n + 1);
    try {
      await body();
    } finally {
      setRunning((n) => n - 1);
    }
  }, []);

  // Bytes that landed in the tab get the turns made so far, in the queue of the rotations.
  useEffect(() => {
    if (tabBytes === copyRef.current.base) return;
    rotations.current = rotations.current.then(async () => {
      try {
        copyRef.current = await onTabBytes(copyRef.current, tabBytes);
        setWorkingBytes(copyRef.current.bytes);
      } catch (e) {
        console.error('Rotate failed:', e);
      }
    });
  }, [tabBytes]);

  // The grid draws from a deferred copy of the order, so that a step on thousands of pages is drawn
  // between frames. It takes that copy's pages in a slice a frame (slices of the copy, never of an order
  // it does not show yet). The thumbnails are drawn once all are in, from after the frame that shows the
  // last slice: pdf.js opening the document and the grid's slices then never make one long frame together.
  const shownOrder = useDeferredValue(order);
  const mounted = useGrowingCount(shownOrder.length, GRID_SLICE);
  const gridIn = mounted === shownOrder.length;
  const bytes = workingBytes ?? tabBytes;
  useEffect(() => {
    if (order.length === 0 || !gridIn) return;
    let overtaken = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        drawPageThumbnails(bytes, () => overtaken)
          .then((images) => {
            if (images && !overtaken) setThumbnails(images);
          })
          .catch((e) => console.error('Thumb gen failed:', e));
      });
    });
    return () => {
      overtaken = true;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [bytes, order.length, gridIn]);

  const close = () => setActiveTool(null);

  // A new set of thumbnails replaces the shown one a slice of the grid a frame, from the first page in
  // view on (then round to the top); the pages not reached yet keep the images they had.
  const gridRef = useRef<HTMLDivElement>(null);
  const [landing, setLanding] = useState({ images: thumbnails, before: thumbnails, from: 0 });
  if (landing.images !== thumbnails) {
    setLanding({ images: thumbnails, before: landing.images, from: firstInView(gridRef.current) });
  }
  const landed = useGrowingCount(shownOrder.length, GRID_SLICE, thumbnails, shownOrder.length);
  const imageAt = (index: number, page: number) => {
    const reached = (index - landing.from + shownOrder.length) % shownOrder.length < landed;
    return (reached ? thumbnails : landing.before)[page - 1];
  };
  // The pages' events act on the order as the grid shows it; read through a ref so that the handlers,
  // and with them every page not changed, stay the same from render to render.
  const shownOrderRef = useRef(shownOrder);
  shownOrderRef.current = shownOrder;
  const handlers = useMemo<PageGridHandlers>(
    () => ({
      click: (page, e) => {
        const shown = shownOrderRef.current;
        setSelection((s) => clickSelection(s, shown, page, { toggle: e.ctrlKey || e.metaKey, shift: e.shiftKey }));
      },
      dragStart: (index, e) => {
        dragSource.current = index;
        e.dataTransfer.effectAllowed = 'move';
        e.dataTransfer.setData('text/plain', String(shownOrderRef.current[index]));
      },
      dragEnter: (index) => {
        dragTargetRef.current = index;
        setDragTarget(index);
      },
      dragOver: (e) => e.preventDefault(),
      dragEnd: () => {
        const moved = movePage(shownOrderRef.current, dragSource.current, dragTargetRef.current);
        if (moved) {
          setOrder(moved);
          setModified(true);
        }
        dragSource.current = null;
        dragTargetRef.current = null;
        setDragTarget(null);
      },
    }),
    [],
  );

  const onDelete = () => {
    const left = deletePages(order, selection);
    if (!left) return;
    setOrder(left);
    setSelection([]);
    setModified(true);
  };

  const onRotate = () => {
    if (selection.length === 0) return;
    const pages = selection.slice();
    void step(() => {
      rotations.current = rotations.current.then(async () => {
        try {
          copyRef.current = await turned(copyRef.current, pages, storedTabBytes());
          setWorkingBytes(copyRef.current.bytes);
          setModified(true);
        } catch (e) {
          console.error('Rotate failed:', e);
        }
      });
      return rotations.current;
    });
  };

  // Extract stays enabled while busy; while its own run or save dialog is open a further press does nothing.
  const onExtract = useOnePress(async () => {
    if (selection.length === 0) return;
    const pages = selection.slice();
    const source = currentCopy();
    await step(async () => {
      try {
        const extracted = await extractPages(bytesOf(await source), pages);
        const path = await chooseSavePath(PDF_FILTER, 'extracted.pdf');
        if (path) await writeFile(path, extracted);
      } catch (e) {
        console.error('Extract failed:', e);
      }
    });
  });

  const onApply = () => {
    const tabId = tab.id;
    const source = currentCopy();
    const pages = order.slice();
    void step(async () => {
      try {
        const result = await documentInOrder(bytesOf(await source), pages);
        putIntoTab(tabId, result.data, result.numPages);
        closeAfterRun('page-manager');
      } catch (e) {
        console.error('Apply failed:', e);
      }
    });
  };

  const busy = running > 0;
  const subtitle = pageManagerSubtitle(order.length, t('exportImagesTool.pages'), selection.length, modified);

  return (
    <motion.div className="tool-modal tool-modal-large" {...toolModalMotion}>
      <ToolModalHeader title={t('pageManager.title')} subtitle={subtitle} onClose={close} />

      <div className="page-manager-actions">
        <button type="button" className="pm-action-btn" disabled={!canDelete(selection, order)} onClick={onDelete}>
          <Trash2 size={14} /> {firstWord(t('pageManager.delSelected'))}
        </button>
        <button type="button" className="pm-action-btn" disabled={selection.length === 0} onClick={onRotate}>
          <RotateCw size={14} /> {t('watermarkTool.rotation')} 90°
        </button>
        <button type="button" className="pm-action-btn" disabled={selection.length === 0} onClick={onExtract}>
          <Download size={14} /> {firstWord(t('pageManager.extractSelected'))}
        </button>
        <div className="pm-spacer" />
        <span className="pm-hint">{t('pageManager.hint')}</span>
      </div>

      <div className="tool-modal-body">
        <div className="page-manager-grid" ref={gridRef}>
          {shownOrder.slice(0, mounted).map((page, index) => (
            <PageGridCell
              key={page}
              page={page}
              index={index}
              image={imageAt(index, page)}
              selected={selection.includes(page)}
              dragOver={dragTarget === index}
              handlers={handlers}
            />
          ))}
        </div>
      </div>

      <ToolModalFooter
        onCancel={close}
        primary={{
          label: busy ? t('pageManager.btnApplying') : t('pageManager.btnApply'),
          disabled: !modified || busy,
          onClick: onApply,
        }}
      />
    </motion.div>
  );
}
