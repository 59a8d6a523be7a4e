// The frameless window's own resize edges, pulled with the mouse under a real window manager.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { sleep, startDisplay, startOstrel, waitFor, waitForPage } from './harness.mjs';

describe('resizing the frameless window with the mouse', () => {
  let display;
  let app;
  const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display } }).toString();

  // The window's outer rectangle on the screen, as X sees it.
  const geometry = () => {
    const id = xdotool('search', '--onlyvisible', '--name', '^Ostrel$').trim().split('\n')[0];
    const out = xdotool('getwindowgeometry', '--shell', id);
    const v = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')));
    return { x: +v.X, y: +v.Y, width: +v.WIDTH, height: +v.HEIGHT };
  };
  const innerSize = () => app.driver.executeScript('return [window.innerWidth, window.innerHeight]');

  // Presses at (x, y), moves in small steps to (x + dx, y + dy) and lets go, as a hand would.
  const drag = async (x, y, dx, dy) => {
    xdotool('mousemove', String(x), String(y));
    await sleep(150);
    xdotool('mousedown', '1');
    await sleep(150);
    const steps = 10;
    for (let i = 1; i <= steps; i++) {
      xdotool('mousemove', String(Math.round(x + (dx * i) / steps)), String(Math.round(y + (dy * i) / steps)));
      await sleep(40);
    }
    await sleep(150);
    xdotool('mouseup', '1');
    await sleep(300);
  };

  before(async () => {
    display = await startDisplay({ windowManager: true });
    app = await startOstrel({ display: display.display });
    await waitForPage(app.driver);
  });

  after(async () => {
    await app?.end();
    await display?.stop();
  });

  it('grows when the lower-right corner is pulled outwards', async () => {
    assert.deepEqual(await innerSize(), [1280, 800]);
    const g = geometry();
    await drag(g.x + g.width - 2, g.y + g.height - 2, 150, 100);
    await waitFor(async () => {
      const [w, h] = await innerSize();
      return w > 1280 && h > 800;
    }, 'the window to grow', 5000).catch(() => {});
    const [w, h] = await innerSize();
    assert.ok(w >= 1400 && w <= 1440, `width ${w} after pulling 150 px`);
    assert.ok(h >= 870 && h <= 910, `height ${h} after pulling 100 px`);
  });

  it('stops at 800 × 600 when the corner is pushed far inwards', async () => {
    const g = geometry();
    await drag(g.x + g.width - 2, g.y + g.height - 2, -900, -700);
    await waitFor(async () => {
      const [w] = await innerSize();
      return w < 1000;
    }, 'the window to shrink', 5000).catch(() => {});
    assert.deepEqual(await innerSize(), [800, 600]);
  });

  it('leaves a press inside the page to the page', async () => {
    const before = await innerSize();
    const g = geometry();
    await drag(g.x + Math.round(g.width / 2), g.y + Math.round(g.height / 2), 100, 100);
    assert.deepEqual(await innerSize(), before);
  });
});
