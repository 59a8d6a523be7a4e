// Files dragged from another program onto the window, as from a file manager: a drag source of the
// tests' own offers them as a text/uri-list, and the real pointer carries them over under a window manager.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { writePdf } from './fixtures.mjs';
import { sleep, startDisplay, startOstrel, until, waitFor, waitForPage, xdotool } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

describe('files dropped from another program', () => {
  let display;
  let app;
  let dir;
  let source;
  const sourceLog = [];

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-drop-'));
    await writePdf(path.join(dir, 'one.pdf'), { pages: 2 });
    writeFileSync(path.join(dir, 'notes.txt'), 'not a document\n');
    await writePdf(path.join(dir, 'Two.PDF'));
    display = await startDisplay({ windowManager: true });
    app = await startOstrel({ display: display.display });
    await waitForPage(app.driver);
    // Debian's own interpreter, which python3-gi serves (another python3 may come first on the path).
    source = spawn('/usr/bin/python3', [path.join(here, 'drag_source.py'), ...['one.pdf', 'notes.txt', 'Two.PDF'].map((f) => path.join(dir, f))], {
      env: { ...process.env, DISPLAY: display.display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    source.stdout.on('data', (d) => sourceLog.push(d.toString()));
    source.stderr.on('data', (d) => sourceLog.push(d.toString()));
    await waitFor(() => sourceLog.join('').includes('ready'), 'the drag source', 15000);
    await sleep(500);
  });

  after(async () => {
    source?.kill('SIGTERM');
    await app?.end();
    await display?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const centre = (name) => {
    const id = xdotool(display, 'search', '--onlyvisible', '--name', `^${name}$`).split('\n')[0];
    const g = Object.fromEntries(xdotool(display, 'getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
    return [+g.X + Math.round(+g.WIDTH / 2), +g.Y + Math.round(+g.HEIGHT / 2)];
  };

  // Moves the pointer in small steps, as a hand would; a drag needs motion to go on.
  const glide = async ([x0, y0], [x1, y1], steps = 15) => {
    for (let i = 1; i <= steps; i++) {
      xdotool(display, 'mousemove', String(Math.round(x0 + ((x1 - x0) * i) / steps)), String(Math.round(y0 + ((y1 - y0) * i) / steps)));
      await sleep(40);
    }
  };

  const shown = () =>
    app.driver.executeScript(`return {
      overlay: !!document.querySelector('.drag-overlay'),
      tabs: Array.from(document.querySelectorAll('.titlebar-tabs .tab')).map((t) => [t.querySelector('.tab-name').textContent, t.classList.contains('active')]),
    }`);

  it('shows the drop overlay while the files are over the window, and not once they left it', async () => {
    const from = centre('Drag source');
    const over = centre('Ostrel');
    xdotool(display, 'mousemove', String(from[0]), String(from[1]));
    await sleep(200);
    xdotool(display, 'mousedown', '1');
    await glide(from, [from[0] + 30, from[1] + 30], 5);
    await glide([from[0] + 30, from[1] + 30], over);
    await glide(over, [over[0] + 20, over[1] + 10], 5);
    await until(app.driver, 'return !!document.querySelector(".drag-overlay")', Boolean, 'the drop overlay', 10000);

    await glide([over[0] + 20, over[1] + 10], [from[0] + 30, from[1] + 30]);
    await until(app.driver, 'return !document.querySelector(".drag-overlay")', Boolean, 'the overlay gone with the pointer', 10000);

    await glide([from[0] + 30, from[1] + 30], over);
    await glide(over, [over[0] + 20, over[1] + 10], 5);
    await until(app.driver, 'return !!document.querySelector(".drag-overlay")', Boolean, 'the overlay again', 10000);
    xdotool(display, 'mouseup', '1');
    await waitFor(() => sourceLog.join('').includes('drag-end'), 'the end of the drag', 10000);
  });

  it('opens the dropped PDFs as tabs in drop order, by full path, skipping the text file', async () => {
    const s = await until(app.driver, 'return document.querySelectorAll(".titlebar-tabs .tab").length', (n) => n >= 2, 'two tabs', 15000);
    assert.equal(s, 2);
    // The tabs can come in while the overlay still plays its exit.
    await until(app.driver, 'return !document.querySelector(".drag-overlay")', Boolean, 'the overlay gone after the drop', 10000);
    const now = await shown();
    assert.deepEqual(now.tabs, [['one.pdf', false], ['Two.PDF', true]]);
    await until(app.driver, `return document.querySelector('.page-indicator')?.textContent ?? null`, (t) => t === null, 'Two.PDF of one page');
  });
});
