// The page manager's working copy as plain data: which pages a click selects, where a dragged page lands,
// what a deletion leaves. Pages are the 1-based numbers of the working bytes; the order lists them as the
// result will have them, and the selection lists them in the order they were added.

export interface ClickKeys {
  /** Ctrl or Meta. */
  toggle: boolean;
  shift: boolean;
}

/** The selection after a click on `page`. */
export function clickSelection(selection: readonly number[], order: readonly number[], page: number, keys: ClickKeys): number[] {
  if (keys.toggle) {
    return selection.includes(page) ? selection.filter((p) => p !== page) : [...selection, page];
  }
  if (keys.shift && selection.length > 0) {
    // The anchor is the page added last; the span between it and the click joins in working order.
    const anchorAt = order.indexOf(selection[selection.length - 1]);
    const clickedAt = order.indexOf(page);
    if (anchorAt >= 0 && clickedAt >= 0) {
      const [from, to] = anchorAt < clickedAt ? [anchorAt, clickedAt] : [clickedAt, anchorAt];
      const added = order.slice(from, to + 1).filter((p) => !selection.includes(p));
      return [...selection, ...added];
    }
  }
  return selection.length === 1 && selection[0] === page ? [] : [page];
}

/**
 * The order after dragging the entry at `from` onto the entry at `to`: it leaves its place and takes the
 * target position of the shortened order. Null when nothing moves.
 */
export function movePage(order: readonly number[], from: number | null, to: number | null): number[] | null {
  if (from === null || to === null || from === to) return null;
  if (from < 0 || from >= order.length || to < 0 || to >= order.length) return null;
  const moved = order.slice();
  const [page] = moved.splice(from, 1);
  moved.splice(to, 0, page);
  return moved;
}

/** Whether Delete may run: something selected, and never every page. */
export function canDelete(selection: readonly number[], order: readonly number[]): boolean {
  return selection.length > 0 && selection.length < order.length;
}

/** The order without the selected pages; null when a deletion may not run. */
export function deletePages(order: readonly number[], selection: readonly number[]): number[] | null {
  if (!canDelete(selection, order)) return null;
  return order.filter((p) => !selection.includes(p));
}

/** "12 pages · 2 selected · Modified": `pagesWord` is the table's word for pages, shown in lower case. */
export function pageManagerSubtitle(count: number, pagesWord: string, selected: number, modified: boolean): string {
  let text = `${count} ${pagesWord.toLowerCase()}`;
  if (selected > 0) text += ` · ${selected} selected`;
  if (modified) text += ' · Modified';
  return text;
}

/** The first word of a text ("Delete Selected" gives Delete). */
export function firstWord(text: string): string {
  const at = text.indexOf(' ');
  return at < 0 ? text : text.slice(0, at);
}
