// The tool dialogs as a window shows them: each styled when it is the first one opened, each opening
// fresh, and a double click on a button that stays enabled opening one system dialog.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { writePdf } from './fixtures.mjs';
import { dialogWindow, sleep, startDisplay, startOstrel, until, untilSettled, waitForPage, xdotool } from './harness.mjs';

// The tools panel's cards in their fixed order.
const CARDS = ['page-manager', 'merge', 'split', 'compress', 'watermark', 'export-images', 'sign'];

/** Opens the tools panel and the tool's card, and waits until the dialog has come to rest. */
async function openTool(driver, tool) {
  // The wrench toggles the panel: pressed only while it is closed.
  await driver.executeScript(
    "if (!document.querySelector('.tools-panel')) document.querySelector('.toolbar-btn .lucide-wrench').closest('button').click()",
  );
  await until(driver, 'return document.querySelectorAll(".tool-card").length', (n) => n === 7, 'the tools panel');
  await driver.executeScript(`document.querySelectorAll('.tool-card')[${CARDS.indexOf(tool)}].click()`);
  await until(driver, 'return document.querySelectorAll(".tool-modal").length', (n) => n === 1, `the ${tool} dialog`);
  await untilSettled(driver, '.tool-modal');
}

// The classes of the open dialog's elements, and `later` (shown only while it runs), that no loaded
// style rule names. Icons and the classes the dialogs give no rule of their own are left out.
const WITHOUT_RULES = ['split-options', 'sign-input-name', 'sign-input-reason', 'sign-input-location', 'sign-next-btn'];
const unstyledClasses = `
  const names = new Set();
  const walk = (rules) => {
    for (const rule of rules) {
      for (const m of (rule.selectorText ?? '').matchAll(/\\.([\\w-]+)/g)) names.add(m[1]);
      if (rule.cssRules) walk(rule.cssRules);
    }
  };
  for (const sheet of document.styleSheets) {
    // A sheet of another origin keeps its rules to itself; the page's own are all of this one.
    try { walk(sheet.cssRules); } catch {}
  }
  const used = new Set(arguments[0]);
  for (const el of document.querySelectorAll('.tool-modal, .tool-modal *')) el.classList.forEach((c) => used.add(c));
  return [...used].filter((c) => !names.has(c) && !c.startsWith('lucide') && !arguments[1].includes(c));`;

// What appears only while a dialog works: the export's progress, the compress result.
const LATER = {
  'export-images': ['export-progress', 'compress-result-bar', 'compress-result-bar-fill'],
  compress: ['compress-result', 'compress-result-row', 'compress-result-value', 'compress-result-bar', 'compress-result-bar-fill', 'compress-result-reduction'],
};

/** How many windows titled exactly `title` the display shows. */
function windowsTitled(display, title) {
  try {
    return xdotool(display, 'search', '--onlyvisible', '--name', `^${title}$`).split('\n').filter(Boolean).length;
  } catch {
    return 0;
  }
}

/** Double-clicks `css`, lets a second system dialog have time to show, and answers how many did. */
async function doubleClickCountingDialogs(driver, display, css, title) {
  const button = await driver.findElement(By.css(css));
  await driver.actions().doubleClick(button).perform();
  await dialogWindow(display, title);
  await sleep(2000);
  const shown = windowsTitled(display, title);
  // Cancel every one, so the next step starts with none.
  for (let i = 0; i < shown; i++) {
    xdotool(display, 'windowfocus', '--sync', await dialogWindow(display, title));
    await sleep(300);
    xdotool(display, 'key', 'Escape');
    await sleep(700);
  }
  return shown;
}

describe('the tool dialogs in the real window', () => {
  let display;
  let dir;
  let pdf;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-dialogs-'));
    pdf = await writePdf(path.join(dir, 'three.pdf'), { pages: 3 });
    display = await startDisplay();
  });

  after(async () => {
    await display?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  /** A window of its own with the document open, so that nothing was loaded before. */
  async function withFreshWindow(body) {
    const app = await startOstrel({ display: display.display, args: [pdf] });
    try {
      await waitForPage(app.driver);
      await until(app.driver, "return document.querySelector('.page-indicator')?.textContent", (t) => t === '1 / 3', 'the document');
      await body(app.driver);
    } finally {
      await app.end();
    }
  }

  it('styles every element of each dialog when it is the first one opened', async () => {
    const missing = {};
    for (const tool of CARDS) {
      await withFreshWindow(async (driver) => {
        await openTool(driver, tool);
        const unstyled = await driver.executeScript(unstyledClasses, LATER[tool] ?? [], WITHOUT_RULES);
        if (unstyled.length > 0) missing[tool] = unstyled;
        if (tool === 'export-images') {
          // Not the web view's own buttons: the format buttons have the watermark dialog's corners.
          const radius = await driver.executeScript("return getComputedStyle(document.querySelector('.export-format-btns .wm-pos-btn')).borderRadius");
          if (radius !== '4px') missing['format button corners'] = radius;
        }
      });
    }
    assert.deepEqual(missing, {});
  });

  it('opens a dialog fresh when it is opened again while the closed one is still leaving', async () => {
    await withFreshWindow(async (driver) => {
      const count = (css) => driver.executeScript(`return document.querySelectorAll(${JSON.stringify(css)}).length`);
      // The merge list starts from the open document; emptied and closed, it comes back with it.
      await openTool(driver, 'merge');
      assert.equal(await count('.merge-item'), 1);
      await driver.executeScript("document.querySelector('.merge-item-actions .danger').click()");
      assert.equal(await count('.merge-item'), 0);
      await driver.executeScript(`
        document.querySelector('.tool-modal-footer .tool-btn-secondary').click();
        document.querySelectorAll('.tool-card')[${CARDS.indexOf('merge')}].click();`);
      await until(driver, 'return document.querySelectorAll(".tool-modal").length', (n) => n === 1, 'the merge dialog again');
      await untilSettled(driver, '.tool-modal');
      assert.equal(await count('.merge-item'), 1);

      // The wizard, on the file source when closed, opens again on the system store.
      await driver.executeScript("document.querySelector('.tool-modal-footer .tool-btn-secondary').click()");
      await until(driver, 'return document.querySelectorAll(".tool-modal").length', (n) => n === 0, 'the merge dialog to close');
      await openTool(driver, 'sign');
      const source = "return [...document.querySelectorAll('.sign-source-btn')].findIndex((b) => b.classList.contains('active'))";
      await driver.executeScript("document.querySelectorAll('.sign-source-btn')[1].click()");
      assert.equal(await driver.executeScript(source), 1);
      await driver.executeScript(`
        document.querySelector('.tool-modal-footer .tool-btn-secondary').click();
        document.querySelectorAll('.tool-card')[${CARDS.indexOf('sign')}].click();`);
      await until(driver, 'return document.querySelectorAll(".tool-modal").length', (n) => n === 1, 'the wizard again');
      await untilSettled(driver, '.tool-modal');
      assert.equal(await driver.executeScript(source), 0);
    });
  });

  it('opens one system dialog for a double click on Save, Extract or add', async () => {
    await withFreshWindow(async (driver) => {
      const shown = {};
      await openTool(driver, 'compress');
      await driver.executeScript("document.querySelector('.tool-modal-footer .tool-btn-primary').click()");
      await until(driver, "return !!document.querySelector('.compress-result')", Boolean, 'the compress result');
      shown.save = await doubleClickCountingDialogs(driver, display, '.tool-modal-footer .tool-btn-primary', 'Save File');
      await driver.executeScript("document.querySelector('.tool-modal-footer .tool-btn-secondary').click()");
      await until(driver, 'return document.querySelectorAll(".tool-modal").length', (n) => n === 0, 'the compress dialog to close');

      await openTool(driver, 'page-manager');
      await driver.executeScript("document.querySelector('.pm-page[data-page=\"2\"]').click()");
      shown.extract = await doubleClickCountingDialogs(driver, display, '.pm-action-btn:nth-of-type(3)', 'Save File');
      await driver.executeScript("document.querySelector('.tool-modal-footer .tool-btn-secondary').click()");
      await until(driver, 'return document.querySelectorAll(".tool-modal").length', (n) => n === 0, 'the page manager to close');

      await openTool(driver, 'merge');
      shown.add = await doubleClickCountingDialogs(driver, display, '.tool-add-btn', 'Open File');
      assert.deepEqual(shown, { save: 1, extract: 1, add: 1 });
    });
  });
});
