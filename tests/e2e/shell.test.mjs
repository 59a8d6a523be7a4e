import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { writePdf } from './fixtures.mjs';
import { sleep, startDisplay, startOstrel, waitForPage } from './harness.mjs';

const state = (driver) =>
  driver.executeScript(`return {
    tabs: Array.from(document.querySelectorAll('.titlebar-tabs .tab')).map((t) => [t.querySelector('.tab-name').textContent, t.classList.contains('active')]),
    theme: document.documentElement.getAttribute('data-theme'),
    explorer: !!document.querySelector('.file-explorer-modal'),
    maximizeIcon: (document.querySelectorAll('.titlebar-controls .titlebar-btn')[document.querySelectorAll('.titlebar-controls .titlebar-btn').length - 2]?.querySelector('svg')?.getAttribute('class') || ''),
  }`);

async function until(driver, check, what, ms = 10000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await state(driver);
    if (check(last)) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`);
}

describe('the shell in the real window', () => {
  let display;
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-shell-'));
    await writePdf(path.join(dir, 'first.pdf'), { pages: 2 });
    await writePdf(path.join(dir, 'second.pdf'), { pages: 3 });
    await writePdf(path.join(dir, 'browse.pdf'), { pages: 1 });
    display = await startDisplay({ windowManager: true });
    app = await startOstrel({ display: display.display, args: [path.join(dir, 'first.pdf'), path.join(dir, 'second.pdf')] });
    await waitForPage(app.driver);
  });

  after(async () => {
    await app?.end();
    await display?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it('opens the command-line PDFs as tabs in order, the last one active, in Spanish and the dark theme', async () => {
    const s = await until(app.driver, (x) => x.tabs.length === 2, 'two tabs');
    assert.deepEqual(s.tabs, [['first.pdf', false], ['second.pdf', true]]);
    assert.equal(s.theme, 'dark');
    const titles = await app.driver.executeScript("return Array.from(document.querySelectorAll('.toolbar [title]')).map((e) => e.title).join('|')");
    assert.match(titles, /Abrir/, 'Spanish tool bar texts at start');
  });

  it('toggles the theme attribute', async () => {
    const before = (await state(app.driver)).theme;
    await app.driver.executeScript(`
      const btn = Array.from(document.querySelectorAll('.toolbar-btn')).find((b) => b.querySelector('.lucide-sun, .lucide-moon'));
      btn.click();`);
    const s = await until(app.driver, (x) => x.theme !== before, 'theme change');
    assert.equal(s.theme, 'light');
  });

  it('maximizes by the button and by a double press on the empty tab strip, not on a tab', async () => {
    const { driver } = app;
    const buttons = await driver.findElements(By.css('.titlebar-controls .titlebar-btn'));
    await buttons[buttons.length - 2].click();
    await until(driver, (x) => x.maximizeIcon.includes('lucide-copy'), 'maximized icon');
    await buttons[buttons.length - 2].click();
    await until(driver, (x) => x.maximizeIcon.includes('lucide-square'), 'restored icon');

    const tab = await driver.findElement(By.css('.titlebar-tabs .tab'));
    await driver.actions().doubleClick(tab).perform();
    await sleep(800);
    assert.ok((await state(driver)).maximizeIcon.includes('lucide-square'), 'a double press on a tab does not maximize');

    // A double press on the empty end of the strip, until the icon shows the change. On a loaded machine
    // the driver's idea of the view's size follows a maximize a little later than the page's does (a move
    // it still finds outside the view is tried again), and the first press starts a window drag whose
    // grab can swallow the second press; a strip that never maximizes still fails after three tries.
    const strip = await driver.findElement(By.css('.titlebar-tabs'));
    const doublePressEmptyEnd = async (icon, what) => {
      for (let press = 0; ; press++) {
        for (let attempt = 0; ; attempt++) {
          const rect = await strip.getRect();
          try {
            await driver.actions().move({ origin: strip, x: Math.floor(rect.width / 2) - 5, y: 0 }).doubleClick().perform();
            break;
          } catch (e) {
            if (e.name !== 'MoveTargetOutOfBoundsError' || attempt === 20) throw e;
            await sleep(250);
          }
        }
        try {
          await until(driver, (x) => x.maximizeIcon.includes(icon), what, 4000);
          return;
        } catch (e) {
          if (press === 2) throw e;
        }
      }
    };
    await doublePressEmptyEnd('lucide-copy', 'maximized by the strip');
    await doublePressEmptyEnd('lucide-square', 'restored by the strip');
  });

  it('opens a PDF through the file browser from the drive list down to its folder; Escape leaves it open', async () => {
    const { driver } = app;
    await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
    await until(driver, (x) => x.explorer, 'file browser');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await sleep(300);
    assert.ok((await state(driver)).explorer, 'Escape does not close the file browser');

    const open = async (name) => {
      const item = await driver.wait(
        () => driver.executeScript(
          `return Array.from(document.querySelectorAll('.fe-list-item')).find((e) => e.querySelector('.fe-name')?.textContent === arguments[0]) || null`,
          name,
        ),
        10000,
        `entry ${name} in ${JSON.stringify(await shownPath())}`,
      );
      // One dblclick event: the driver's synthesized double press can fire twice, and the second
      // lands on whatever entry of the next listing sits under the pointer.
      await driver.executeScript(
        `arguments[0].scrollIntoView({ block: 'center', behavior: 'instant' });
         arguments[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true, detail: 2 }));`,
        item,
      );
    };
    const shownPath = () => driver.executeScript("return document.querySelector('.fe-path-text')?.textContent");
    // The first drive is the root; walk down to the fixture folder, one listing at a time.
    const parts = dir.split('/').filter(Boolean);
    for (let i = 0; i < parts.length; i++) {
      const want = '/' + parts.slice(0, i + 1).join('/');
      await open(parts[i]);
      await driver.wait(async () => (await shownPath()) === want, 10000, `listing of ${want}`);
    }
    // The file: a real double press (select, then confirm); the browser closes on it.
    const file = await driver.wait(
      () => driver.executeScript(
        `return Array.from(document.querySelectorAll('.fe-list-item')).find((e) => e.querySelector('.fe-name')?.textContent === 'browse.pdf') || null`,
      ),
      10000,
      'entry browse.pdf',
    );
    await driver.executeScript(`arguments[0].scrollIntoView({ block: 'center', behavior: 'instant' })`, file);
    await driver.actions().doubleClick(file).perform();
    const s = await until(driver, (x) => x.tabs.length === 3 && !x.explorer, 'third tab');
    assert.deepEqual(s.tabs.at(-1), ['browse.pdf', true]);
  });
});
