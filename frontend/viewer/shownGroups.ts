import { isNearView } from './viewerGeometry';

/**
 * The thumbnail column's groups of entries that the list has not yet come near hold their entries
 * unstyled and unlaid out (sidebar.css): on a long document, thousands of entries made ready for a
 * scroll that may never come are most of what the column costs the open document. A group is shown
 * once it comes within one list height of the list's visible part, and stays shown for the document.
 */

/** Shows the list's groups that have come near its visible part. */
export function showNearGroups(list: HTMLElement): void {
  const view = list.getBoundingClientRect();
  // Every box is read before any group is shown: a write between two reads would lay the list out again.
  const near = [...list.children].filter(
    (group): group is HTMLElement =>
      group instanceof HTMLElement && !('shown' in group.dataset) && isNearView(group.getBoundingClientRect(), view),
  );
  for (const group of near) group.dataset.shown = '';
}

/** Shows the group that holds `entry`, wherever the list stands. */
export function showGroupOf(entry: HTMLElement): void {
  const group = entry.parentElement;
  if (group) group.dataset.shown = '';
}

/** Hides every group again, for another document's entries. */
export function hideGroups(list: HTMLElement): void {
  for (const group of list.children) if (group instanceof HTMLElement) delete group.dataset.shown;
}
