// Window dragging for the page's own title bar: a left press on an element that itself carries
// `data-drag-region` moves the window once the pointer moves; a double press maximizes or restores it.
// The move starts on the first movement, not on the press, so that the second press of a double
// press still reaches the page instead of the window manager's move.
(() => {
  let pressed = null;
  document.addEventListener('mousedown', (e) => {
    const target = e.target;
    pressed = null;
    if (e.button !== 0 || !(target instanceof Element) || !target.hasAttribute('data-drag-region')) return;
    const ipc = window.__OSTREL_IPC__;
    if (!ipc) return;
    e.preventDefault();
    if (e.detail === 2) {
      ipc.invoke('plugin:window|internal_toggle_maximize', { label: 'main' }).catch((err) => console.error(err));
      return;
    }
    pressed = { x: e.screenX, y: e.screenY };
  });
  document.addEventListener('mousemove', (e) => {
    if (!pressed || (e.buttons & 1) === 0) {
      pressed = null;
      return;
    }
    if (Math.abs(e.screenX - pressed.x) + Math.abs(e.screenY - pressed.y) < 3) return;
    pressed = null;
    const ipc = window.__OSTREL_IPC__;
    if (ipc) ipc.invoke('plugin:window|start_dragging', { label: 'main' }).catch((err) => console.error(err));
  });
  document.addEventListener('mouseup', () => {
    pressed = null;
  });
})();
