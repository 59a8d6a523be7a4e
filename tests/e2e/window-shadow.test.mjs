// The frameless window's drop shadow under a window manager that composites (xfwm4 with its compositor),
// and no frame where the window manager does not (openbox, as in the other tests).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { inPage, sleep, startDisplay, startOstrel, waitFor, waitForPage, xdotool } from './harness.mjs';

const frameExtents = (display) => {
  const id = xdotool(display, 'search', '--onlyvisible', '--name', '^Ostrel$').split('\n')[0];
  const out = execFileSync('xprop', ['-id', id, '_GTK_FRAME_EXTENTS'], { env: { ...process.env, DISPLAY: display.display } }).toString();
  const m = /=\s*(\d+), (\d+), (\d+), (\d+)/.exec(out);
  return m ? m.slice(1).map(Number) : null;
};

const outerSize = (display) => {
  const id = xdotool(display, 'search', '--onlyvisible', '--name', '^Ostrel$').split('\n')[0];
  const g = Object.fromEntries(xdotool(display, 'getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return [+g.WIDTH, +g.HEIGHT];
};

describe('the frameless window under a compositing window manager', () => {
  let display;
  let wm;
  let app;

  before(async () => {
    display = await startDisplay();
    wm = spawn('dbus-run-session', ['--', 'xfwm4', '--compositor=on', '--vblank=off', '--sm-client-disable'], {
      env: { ...process.env, DISPLAY: display.display },
      stdio: 'ignore',
      detached: true,
    });
    // The compositor owns its selection once it runs; GTK decides on the shadow when the window is made.
    await waitFor(() => {
      try {
        return /_GTK_FRAME_EXTENTS/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTED'], { env: { ...process.env, DISPLAY: display.display } }).toString());
      } catch {
        return false;
      }
    }, 'xfwm4', 15000);
    await sleep(1000);
    app = await startOstrel({ display: display.display });
    await waitForPage(app.driver);
  });

  after(async () => {
    await app?.end();
    try { process.kill(-wm.pid, 'SIGTERM'); } catch { /* gone */ }
    await display?.stop();
  });

  it('casts a drop shadow around the page and keeps it without a frame or title bar of the system', async () => {
    const extents = frameExtents(display);
    assert.ok(extents && extents.every((v) => v > 0), `shadow margins on every side: ${extents}`);
    const [width, height] = outerSize(display);
    assert.deepEqual([width - extents[0] - extents[1], height - extents[2] - extents[3]], [1280, 800], 'the shadow lies outside the page');
    assert.deepEqual(await app.driver.executeScript('return [window.innerWidth, window.innerHeight]'), [1280, 800]);
    assert.equal(await inPage(app.driver, () => window.__OSTREL_IPC__.invoke('plugin:window|is_decorated', {})), false);
  });
});
