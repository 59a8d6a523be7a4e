// Window dragging for the page's own title bar: a left press on an element that itself carries
// `data-drag-region` moves the window; a double press maximizes or restores it.
(() => {
  document.addEventListener('mousedown', (e) => {
    const target = e.target;
    if (e.button !== 0 || !(target instanceof Element) || !target.hasAttribute('data-drag-region')) return;
    const ipc = window.__OSTREL_IPC__;
    if (!ipc) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    ipc.invoke(cmd, { label: 'main' }).catch((err) => console.error(err));
  });
})();
