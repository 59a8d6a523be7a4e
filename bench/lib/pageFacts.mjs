// What the benches read of a viewer's page, for scripts run in the page: DOM facts that Ostrel's viewer
// and pdf.js's viewer component share, so that one check serves both and no viewer's own names are read.
//   - A page is an element with a data-page-number attribute.
//   - The pages scroll in the scrollable element (overflow auto or scroll) around them with the greatest
//     scroll height.
//   - A page is drawn when it holds a canvas with a backing store that is not hidden.
export const PAGE_FACTS = `
  // Found from the pages' own parents upwards: reading the layout of elements inside pages whose
  // content is skipped (content-visibility) would lay all of them out.
  const scroller = () => {
    const parents = new Set();
    for (const page of document.querySelectorAll('[data-page-number]')) parents.add(page.parentElement);
    let best = null;
    for (const parent of parents) {
      for (let el = parent; el; el = el.parentElement) {
        if (el.scrollHeight <= el.clientHeight + 1 || (best && el.scrollHeight <= best.scrollHeight)) continue;
        if (/auto|scroll/.test(getComputedStyle(el).overflowY)) best = el;
      }
    }
    return best;
  };
  const isDrawn = (page) => {
    const c = page.querySelector('canvas');
    return !!c && c.width > 0 && c.height > 0 && !c.hidden && c.isConnected;
  };
  // The page under the centre of the container; in the gap between two pages, the nearest within 40 px.
  const pageAtCentre = (view) => {
    const r = view.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    for (const dy of [0, 8, -8, 16, -16, 24, -24, 40, -40]) {
      const page = document.elementFromPoint(x, y + dy)?.closest('[data-page-number]');
      if (page && view.contains(page)) return page;
    }
    return null;
  };`;
