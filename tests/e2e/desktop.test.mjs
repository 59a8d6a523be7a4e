// The window as a user meets it on the desktop, under a real window manager: tooltips, many tabs, the
// maximize answer, the machine's fonts, a sticky note near the page's edge.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { writePdf } from './fixtures.mjs';
import { inPage, sleep, startDisplay, startOstrel, until, waitForPage, xdotool } from './harness.mjs';

const TABS = 10;

describe('the window on the desktop', () => {
  let display;
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-desktop-'));
    const files = [];
    // Long names: the tabs take their widest, and ten overflow the strip.
    for (let i = 1; i <= TABS; i++) files.push(await writePdf(path.join(dir, `quarterly-report-${String(i).padStart(2, '0')}.pdf`)));
    display = await startDisplay({ windowManager: true });
    app = await startOstrel({ display: display.display, args: files });
    await waitForPage(app.driver);
    await until(app.driver, 'return document.querySelectorAll(".titlebar-tabs .tab").length', (n) => n === TABS, 'ten tabs');
  });

  after(async () => {
    await app?.end();
    await display?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const mainWindow = () => xdotool(display, 'search', '--onlyvisible', '--name', '^Ostrel$').split('\n')[0];

  // Windows mapped on the screen, the top-level ones as X lists them (tooltips are among them).
  const mappedWindows = () =>
    execFileSync('xwininfo', ['-root', '-children'], { env: { ...process.env, DISPLAY: display.display } })
      .toString()
      .split('\n')
      .filter((l) => /^\s+0x[0-9a-f]+ /.test(l))
      .map((l) => l.trim().split(' ')[0])
      .filter((id) => {
        const info = execFileSync('xwininfo', ['-id', id], { env: { ...process.env, DISPLAY: display.display } }).toString();
        return /Map State: IsViewable/.test(info);
      });

  it('shows only the page\'s own tooltip over a hovered tool-bar button', async () => {
    const { driver } = app;
    const win = mainWindow();
    const geometry = Object.fromEntries(
      xdotool(display, 'getwindowgeometry', '--shell', win).split('\n').map((l) => l.split('=')),
    );
    const rect = await driver.executeScript(`const r = document.querySelector('.toolbar-btn[title]').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
    xdotool(display, 'mousemove', '0', '0');
    await sleep(300);
    const before = mappedWindows();
    xdotool(display, 'mousemove', String(+geometry.X + rect[0]), String(+geometry.Y + rect[1]));
    await sleep(300);
    xdotool(display, 'mousemove', String(+geometry.X + rect[0] + 1), String(+geometry.Y + rect[1]));
    // The web view's own tooltip came up about a second after the pointer stopped.
    await sleep(2000);
    const hovered = await driver.executeScript("return document.querySelector('.toolbar-btn[title]').matches(':hover')");
    assert.ok(hovered, 'the pointer is over the first tool-bar button');
    const extra = mappedWindows().filter((id) => !before.includes(id));
    xdotool(display, 'mousemove', '0', '0');
    assert.deepEqual(extra, [], 'no native tooltip window came up');
  });

  it('keeps every tool-bar tooltip inside the window, the first and last buttons\' too', async () => {
    const boxes = await app.driver.executeScript(`
      return Array.from(document.querySelectorAll('.toolbar-btn[title]')).map((b) => {
        const r = b.getBoundingClientRect();
        const s = getComputedStyle(b, '::after');
        const tx = new DOMMatrix(s.transform === 'none' ? undefined : s.transform).m41;
        const outer = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'].reduce((sum, k) => sum + parseFloat(s[k]), 0);
        const left = r.left + b.clientLeft + parseFloat(s.left) + tx;
        return { title: b.title, left: Math.round(left), right: Math.round(left + parseFloat(s.width) + outer) };
      });`);
    const width = await app.driver.executeScript('return window.innerWidth');
    assert.ok(boxes.length >= 10, JSON.stringify(boxes));
    for (const box of boxes) assert.ok(box.left >= 0 && box.right <= width, `${JSON.stringify(box)} in ${width}`);
  });

  const strip = () =>
    app.driver.executeScript(`
      const s = document.querySelector('.titlebar-tabs');
      const r = s.getBoundingClientRect();
      const a = s.querySelector('.tab.active').getBoundingClientRect();
      return { inside: a.left >= r.left - 0.5 && a.right <= r.right + 0.5, scrollBar: s.offsetHeight - s.clientHeight,
               overflows: s.scrollWidth > s.clientWidth, active: s.querySelector('.tab.active .tab-name').textContent };`);

  it('keeps the active tab among ten in sight, with no scroll bar across the title bar', async () => {
    const s = await strip();
    assert.equal(s.active, `quarterly-report-${TABS}.pdf`);
    assert.ok(s.overflows, 'ten tabs overflow the strip');
    assert.equal(s.scrollBar, 0, 'no scroll bar');
    assert.ok(s.inside, 'the newly active tab is in view');

    // Narrower, the window still shows the active tab.
    xdotool(display, 'windowsize', '--sync', mainWindow(), '900', '700');
    const narrow = await until(app.driver, `return window.innerWidth`, (w) => w === 900, 'the narrower window');
    assert.equal(narrow, 900);
    await sleep(300);
    assert.ok((await strip()).inside, 'in view after the window narrowed');
    xdotool(display, 'windowsize', '--sync', mainWindow(), '1280', '800');
    await until(app.driver, `return window.innerWidth`, (w) => w === 1280, 'the window back at its size');
  });

  it('answers toggle maximize once the window manager has done it', async () => {
    for (const expected of [true, false, true, false]) {
      const state = await inPage(app.driver, async () => {
        await window.__OSTREL_IPC__.invoke('plugin:window|toggle_maximize', {});
        return window.__OSTREL_IPC__.invoke('plugin:window|is_maximized', {});
      });
      assert.equal(state, expected, 'the state read right after the answer');
    }
  });

  it('draws with Inter and the colour emoji of the machine, and asks no outside service for anything', async () => {
    const fc = (...args) => execFileSync('fc-list', args).toString();
    assert.match(fc(':family=Inter', 'family'), /Inter/, 'Inter is installed');
    assert.match(fc(':family=Noto Color Emoji', 'family'), /Noto Color Emoji/, 'an emoji font is installed');

    const drawn = await app.driver.executeScript(`
      const c = document.createElement('canvas');
      c.width = 64; c.height = 64;
      const g = c.getContext('2d');
      g.font = '48px sans-serif';
      g.fillStyle = '#000';
      g.fillText('📄', 4, 52);
      const px = g.getImageData(0, 0, 64, 64).data;
      let coloured = 0;
      for (let i = 0; i < px.length; i += 4) if (px[i + 3] > 0 && Math.max(px[i], px[i + 1], px[i + 2]) - Math.min(px[i], px[i + 1], px[i + 2]) > 40) coloured++;
      const width = (font) => { g.font = font; return g.measureText('Ostrel PDF workspace 0123').width; };
      return { coloured, inter: width('16px Inter'), fallback: width('16px "No Such Font"'),
               outside: performance.getEntriesByType('resource').map((e) => e.name).filter((n) => !/^(ostrel|ipc):/.test(n)) };`);
    assert.ok(drawn.coloured > 50, `the emoji draws in colour (${drawn.coloured} coloured pixels), not as an empty box`);
    assert.notEqual(drawn.inter, drawn.fallback, 'Inter is a font of its own, not the fallback');
    assert.deepEqual(drawn.outside, [], 'no request left the machine');
  });

  it('follows the theme with the web view\'s own parts of form fields', async () => {
    const scheme = () => app.driver.executeScript('return getComputedStyle(document.documentElement).colorScheme');
    assert.equal(await scheme(), 'dark');
    await app.driver.executeScript(`document.querySelector('.toolbar-btn .lucide-sun').closest('button').click()`);
    await until(app.driver, 'return document.documentElement.dataset.theme', (t) => t === 'light', 'the light theme');
    assert.equal(await scheme(), 'light');
    await app.driver.executeScript(`document.querySelector('.toolbar-btn .lucide-moon').closest('button').click()`);
    await until(app.driver, 'return document.documentElement.dataset.theme', (t) => t === 'dark', 'the dark theme');
  });

  it('opens a sticky note near the page\'s right edge with its buttons on the page', async () => {
    const { driver } = app;
    await until(driver, `return document.querySelector('.viewer-page[data-page-number="1"] canvas') !== null`, Boolean, 'page 1 drawn');
    await driver.executeScript(`document.querySelector('.toolbar-btn .lucide-highlighter').closest('button').click()`);
    const sticky = await driver.wait(async () => (await driver.findElements(By.css('.annotation-toolbar [title="Nota Adhesiva"]')))[0], 10000);
    await sticky.click();
    await driver.wait(async () => (await driver.findElements(By.css('.viewer-page[data-page-number="1"] .annotation-layer.cursor-sticky'))).length > 0, 10000);
    const [x, y] = await driver.executeScript(`const r = document.querySelector('.viewer-page[data-page-number="1"] .annotation-layer').getBoundingClientRect();
      return [Math.round(r.right - 30), Math.round(r.top + 100)];`);
    await driver.actions().move({ origin: 'viewport', x, y }).click().perform();
    const reach = await until(
      driver,
      `const popup = document.querySelector('.annotation-sticky-popup');
       if (!popup) return null;
       return Array.from(popup.querySelectorAll('.annotation-sticky-btn')).map((b) => {
         const r = b.getBoundingClientRect();
         return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.annotation-sticky-btn') === b;
       });`,
      (v) => Array.isArray(v),
      'the note pop-up',
    );
    assert.deepEqual(reach, [true, true], 'the edit and delete buttons can be reached');
  });
});
