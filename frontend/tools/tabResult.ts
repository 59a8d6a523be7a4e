// How a tool's finished run reaches the tab and closes the dialog. A run belongs to the tab that was
// active when it started; the user may have opened another file (or another tool) while it ran.
import { appStore, type ToolId } from '../shell/appStore';

/** Puts the bytes into the tab `tabId` when it is still the active one; answers whether it did. */
export function putIntoTab(tabId: string, data: Uint8Array, numPages: number): boolean {
  const state = appStore.getState();
  if (state.activeTabId !== tabId) return false;
  state.updateTabData(data, numPages);
  return true;
}

/**
 * Closes the dialog `tool` and the tools panel after a finished run. A run outlives its dialog, so when
 * another dialog has been opened meanwhile, that one and its panel are left alone.
 */
export function closeAfterRun(tool: ToolId): void {
  const state = appStore.getState();
  if (state.activeTool !== null && state.activeTool !== tool) return;
  state.setActiveTool(null);
  state.setToolsOpen(false);
}
