/**
 * The tab strip's scroll offset that brings a tab fully into view, moving as little as it can: a tab
 * past the right edge ends at that edge, one past the left edge starts at it (also when it is wider
 * than the strip), and a tab in view keeps the offset. Positions are in the strip's scrolled content.
 */
export function revealOffset(scrollLeft: number, stripWidth: number, tabLeft: number, tabWidth: number): number {
  if (tabLeft < scrollLeft || tabWidth > stripWidth) return tabLeft;
  if (tabLeft + tabWidth > scrollLeft + stripWidth) return tabLeft + tabWidth - stripWidth;
  return scrollLeft;
}

/** Scrolls the strip so that its active tab shows whole. */
export function revealActiveTab(strip: HTMLElement): void {
  const tab = strip.querySelector<HTMLElement>('.tab.active');
  if (!tab) return;
  const box = strip.getBoundingClientRect();
  const at = tab.getBoundingClientRect();
  strip.scrollLeft = revealOffset(strip.scrollLeft, strip.clientWidth, at.left - box.left + strip.scrollLeft, at.width);
}
