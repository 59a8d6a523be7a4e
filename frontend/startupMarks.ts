// Marks on the page's own timeline, read by the start-up bench: the entry script begins to run here
// (this module is the entry's first import), the rest of its modules have run at `ostrel:modules`, and
// the root's first render is in the document at `ostrel:rendered`.
performance.mark('ostrel:script');

export function markStartup(name: 'modules' | 'rendered') {
  performance.mark(`ostrel:${name}`);
}
