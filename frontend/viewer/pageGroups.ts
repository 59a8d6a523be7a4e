/**
 * The view's page boxes come in groups (viewer.css). Only the groups shown hold their boxes in the layout:
 * the others are empty boxes as high as their boxes were when last shown, so that the web view keeps no
 * styles or boxes for the thousands of pages of a long document that lie far from the view. A box in a
 * group not shown has no rectangle of its own; `rectOf` answers its group's, which holds it.
 */
export class PageGroups {
  private shown = new Set<HTMLElement>();

  /** Whether `box` lies in the layout now, with a rectangle of its own. */
  isShown(box: HTMLElement): boolean {
    const group = box.parentElement;
    return !group || this.shown.has(group);
  }

  /** The rectangle of `box` when its group is shown, else that of its group. */
  rectOf(box: HTMLElement): DOMRect {
    return (this.isShown(box) ? box : box.parentElement!).getBoundingClientRect();
  }

  /** Shows the group that holds `box`, wherever the view stands, until `showOnly` lets it go again. */
  reveal(box: HTMLElement | undefined): void {
    const group = box?.parentElement;
    if (!group || this.shown.has(group)) return;
    group.dataset.near = '';
    this.shown.add(group);
  }

  /**
   * Shows these groups and lets every other go, at the height it has now: nothing in a group changes
   * height while it is not shown, since a drawing reveals its group first.
   */
  showOnly(groups: ReadonlySet<HTMLElement>): void {
    const leaving = [...this.shown].filter((group) => !groups.has(group) && group.isConnected);
    // Every height is read before any group changes: a write between two reads would lay the view out again.
    const heights = leaving.map((group) => group.getBoundingClientRect().height);
    leaving.forEach((group, i) => {
      group.style.setProperty('--viewer-group-height', `${heights[i]}px`);
      delete group.dataset.near;
    });
    for (const group of groups) if (!this.shown.has(group)) group.dataset.near = '';
    this.shown = new Set(groups);
  }
}
