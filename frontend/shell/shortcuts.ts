import { appStore } from './appStore';

export interface ShortcutActions {
  openFileBrowser: () => void;
}

/**
 * The page's keyboard shortcuts, acting wherever the focus is. Reads the store at the moment of the key so
 * the Escape chain always closes the topmost thing that is open right now, one per press.
 */
export function handleShortcut(e: KeyboardEvent, actions: ShortcutActions): void {
  const s = appStore.getState();

  if (e.key === 'Escape') {
    // The file browser is deliberately not part of the chain: it closes through its own buttons.
    if (s.activeTool) s.setActiveTool(null);
    else if (s.toolsOpen) s.setToolsOpen(false);
    else if (s.searchOpen) s.setSearchOpen(false);
    else return;
    e.preventDefault();
    return;
  }

  // Ctrl only (not Meta), exact key values: Shift or Caps Lock give "O"/"F" and do nothing.
  if (e.ctrlKey) {
    switch (e.key) {
      case 'o':
        e.preventDefault();
        actions.openFileBrowser();
        return;
      case 'f':
        e.preventDefault();
        s.setSearchOpen(!s.searchOpen);
        return;
      case '=':
        e.preventDefault();
        s.zoomIn();
        return;
      case '-':
        e.preventDefault();
        s.zoomOut();
        return;
    }
  }

  // Arrows ignore modifiers and turn pages even from a text field; only the search bar holds them back.
  const step = e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? -1 : e.key === 'ArrowRight' || e.key === 'ArrowDown' ? 1 : 0;
  if (step === 0 || s.searchOpen) return;
  const tab = s.getActiveTab();
  if (!tab) return;
  e.preventDefault();
  s.setCurrentPage(tab.currentPage + step);
}
