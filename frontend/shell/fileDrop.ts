import { listen } from '../bridge/event';
import { appStore } from './appStore';
import { openPaths } from './openDocuments';

/**
 * Files dragged from another program (a file manager). The web view hands the page such a drag without
 * its files, so the host follows it and reports it here by path; the page's own drag events still serve
 * drags that carry files and the page manager's page drags.
 */
export const FILE_DRAG_EVENT = 'ostrel://file-drag';

export interface FileDrag {
  type: 'enter' | 'leave' | 'drop';
  paths: string[];
}

/** A dropped path counts as a PDF by its name's ending in any letter case, as the system's type would. */
export function isPdfPath(path: string): boolean {
  return /\.pdf$/i.test(path);
}

/** The overlay while the files are over the window; a tab for each PDF among them after the drop. */
export function followFileDrag(drag: FileDrag): Promise<void> {
  appStore.getState().setIsDragging(drag.type === 'enter');
  return drag.type === 'drop' ? openPaths(drag.paths.filter(isPdfPath)) : Promise.resolve();
}

/** Subscribes to the host's reports; answers the function that ends the subscription, also before it began. */
export function listenForFileDrags(): () => void {
  let stop: (() => void) | undefined;
  let removed = false;
  listen<FileDrag>(FILE_DRAG_EVENT, (event) => void followFileDrag(event.payload))
    .then((fn) => {
      if (removed) fn();
      else stop = fn;
    })
    .catch((e) => console.error('Failed to listen for file drags:', e));
  return () => {
    removed = true;
    stop?.();
  };
}
