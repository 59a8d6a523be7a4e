import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type WheelEvent } from 'react';
import { Copy, Download, Minus, Square, X } from 'lucide-react';
import { getCurrentWindow } from '../bridge/window';
import { useAppStore } from './appStore';
import { useUpdateStore } from './updateStore';
import { revealActiveTab } from './tabStrip';
import '../styles/titlebar.css';

// One handle for the page's own window, taken when the module loads.
const appWindow = getCurrentWindow();

// The drag-region script of the host acts only on the element that carries the marker itself, so the
// tabs (children without it) stay clickable and never start a move.
const dragRegion = { 'data-drag-region': 'true' };

/** A page with a folded corner: the product mark and the tab glyph. */
function PageGlyph({ size, color, strokeWidth }: { size: number; color: string; strokeWidth: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke={color}
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8Z" />
      <polyline points="14 2 14 8 20 8" />
    </svg>
  );
}

export function TitleBar() {
  const tabs = useAppStore((s) => s.tabs);
  const activeTabId = useAppStore((s) => s.activeTabId);
  const setActiveTab = useAppStore((s) => s.setActiveTab);
  const removeTab = useAppStore((s) => s.removeTab);

  const availableUpdate = useUpdateStore((s) => s.availableUpdate);
  const isUpdating = useUpdateStore((s) => s.isUpdating);
  const downloadProgress = useUpdateStore((s) => s.downloadProgress);
  const installUpdate = useUpdateStore((s) => s.installUpdate);

  const [maximized, setMaximized] = useState(false);

  // The strip shows no scroll bar: the active tab is scrolled into view, when it changes, when tabs come
  // and go and when the window's width changes.
  const strip = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (strip.current) revealActiveTab(strip.current);
  }, [activeTabId, tabs.length]);
  useEffect(() => {
    const reveal = () => strip.current && revealActiveTab(strip.current);
    window.addEventListener('resize', reveal);
    return () => window.removeEventListener('resize', reveal);
  }, []);
  // Without a scroll bar, a plain mouse wheel scrolls the strip sideways.
  const onStripWheel = (e: WheelEvent<HTMLDivElement>) => {
    if (e.deltaX === 0 && e.deltaY !== 0) e.currentTarget.scrollLeft += e.deltaY;
  };

  useEffect(() => {
    let alive = true;
    let unlisten: (() => void) | undefined;

    const query = () => {
      appWindow
        .isMaximized()
        .then((value) => {
          if (alive) setMaximized(value);
        })
        // A failed query leaves the icon as it is; the next resize asks again.
        .catch(() => undefined);
    };

    query();
    // Maximizing by the button, the drag region or the system all end in a resize.
    appWindow
      .onResized(query)
      .then((stop) => {
        if (alive) unlisten = stop;
        else stop();
      })
      .catch(() => undefined);

    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);

  const toggleMaximize = async () => {
    try {
      await appWindow.toggleMaximize();
    } catch {
      // Nothing changed; the query below reports the real state anyway.
    }
    try {
      setMaximized(await appWindow.isMaximized());
    } catch {
      // Keep the icon; the next resize event queries again.
    }
  };

  const closeTab = (e: MouseEvent, id: string) => {
    // Closing must not activate the tab first.
    e.stopPropagation();
    removeTab(id);
  };

  return (
    <div className="titlebar" {...dragRegion}>
      <div className="titlebar-logo">
        <div className="titlebar-logo-icon">
          <PageGlyph size={11} color="white" strokeWidth={2.5} />
        </div>
        <span className="titlebar-logo-text">Ostrel</span>
      </div>

      <div className="titlebar-tabs" ref={strip} onWheel={onStripWheel} {...dragRegion}>
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            className={tab.id === activeTabId ? 'tab active' : 'tab'}
            onClick={() => setActiveTab(tab.id)}
          >
            <PageGlyph size={12} color="currentColor" strokeWidth={2} />
            <span className="tab-name">{tab.name}</span>
            <span className="tab-close" role="button" onClick={(e) => closeTab(e, tab.id)}>
              <X size={12} />
            </span>
          </button>
        ))}
      </div>

      <div className="titlebar-controls">
        {availableUpdate && (
          // These two tooltips are fixed in Spanish in both languages.
          <button
            type="button"
            className={isUpdating ? 'titlebar-btn update-btn updating' : 'titlebar-btn update-btn'}
            disabled={isUpdating}
            onClick={() => void installUpdate()}
            title={
              isUpdating
                ? `Actualizando... ${downloadProgress}%`
                : `Instalar versión ${availableUpdate.version}`
            }
          >
            {isUpdating ? (
              <span style={{ fontSize: 11, fontWeight: 700 }}>{downloadProgress}%</span>
            ) : (
              <Download size={14} color="#10b981" />
            )}
          </button>
        )}
        <button
          type="button"
          className="titlebar-btn"
          onClick={() => void appWindow.minimize().catch(() => undefined)}
        >
          <Minus size={14} />
        </button>
        <button
          type="button"
          className="titlebar-btn"
          onClick={() => void toggleMaximize()}
        >
          {maximized ? <Copy size={12} /> : <Square size={12} />}
        </button>
        <button
          type="button"
          className="titlebar-btn close"
          onClick={() => void appWindow.close().catch(() => undefined)}
        >
          <X size={14} />
        </button>
      </div>
    </div>
  );
}

export default TitleBar;
