// The merge, split and image-export dialogs in the real window, their GTK dialogs answered by typing,
// and the files they leave on disk read back.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PDFDocument } from 'pdf-lib';
import { By } from 'selenium-webdriver';
import { writePdf } from './fixtures.mjs';
import { answerOpenDialog, answerSaveDialog, sleep, startDisplay, startOstrel, untilSettled, waitForPage } from './harness.mjs';

describe('document tools that write files', () => {
  let display;
  let app;
  let driver;
  let dir;

  const answerSave = (target, timeoutMs) => answerSaveDialog(display, target, timeoutMs);
  const answerOpen = (file) => answerOpenDialog(display, file);

  const text = (sel) => driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null`, sel);
  // Counted in the page: asking the driver for elements that a closing animation is removing fails
  // with a stale reference instead of answering.
  const count = (sel) => driver.executeScript('return document.querySelectorAll(arguments[0]).length', sel);
  const until = (check, what, ms = 20000) => driver.wait(check, ms, what);

  // Opens the tools panel and the card at `index` of its fixed order.
  async function openTool(index) {
    await driver.findElement(By.css('button.toolbar-btn[title="Herramientas Pro"]')).click();
    await until(async () => (await count('.tool-card')) === 7, 'the tools panel');
    await untilSettled(driver, '.tools-panel');
    await (await driver.findElements(By.css('.tool-card')))[index].click();
    await until(async () => (await count('.tool-modal')) === 1, 'the dialog');
    await untilSettled(driver, '.tool-modal');
  }

  const dialogGone = () =>
    until(async () => (await count('.tool-modal, .tools-panel')) === 0, 'the dialog to close');

  const pageCount = async (file) => (await PDFDocument.load(readFileSync(file))).getPageCount();

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-tools-'));
    await writePdf(path.join(dir, 'four.pdf'), { pages: 4 });
    await writePdf(path.join(dir, 'two.pdf'), { pages: 2 });
    display = await startDisplay();
    app = await startOstrel({ display: display.display, args: [path.join(dir, 'four.pdf')] });
    driver = app.driver;
    await waitForPage(driver);
    // The viewer has counted the pages once the indicator shows them.
    await until(async () => (await text('.page-indicator')) === '1 / 4', 'four.pdf to load');
  });

  after(async () => {
    await app?.end();
    await display?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it('splits a four-page document every page into four files beside the chosen path', async () => {
    const out = path.join(dir, 'split');
    mkdirSync(out);
    await openTool(2);
    assert.equal(await text('.split-preview strong'), '4');
    await driver.findElement(By.css('.tool-modal .tool-btn-primary')).click();
    await answerSave(path.join(out, 'pages_1-1.pdf'));
    await dialogGone();
    const names = ['pages_1-1.pdf', 'pages_2-2.pdf', 'pages_3-3.pdf', 'pages_4-4.pdf'];
    await until(async () => names.every((n) => existsSync(path.join(out, n))), 'the four parts');
    assert.deepEqual(readdirSync(out).sort(), names);
    for (const n of names) assert.equal(await pageCount(path.join(out, n)), 1, n);
  });

  it('merges the open document with a chosen one into a new tab "merged.pdf" and a file on disk', async () => {
    const target = path.join(dir, 'joined.pdf');
    await openTool(1);
    await driver.findElement(By.css('.tool-add-btn')).click();
    await answerOpen(path.join(dir, 'two.pdf'));
    await until(async () => (await count('.merge-item')) === 2, 'the added file', 60000);
    assert.equal(await text('.tool-modal-subtitle'), '2 total · 6 páginas');
    await driver.findElement(By.css('.tool-modal .tool-btn-primary')).click();
    await answerSave(target);
    await dialogGone();
    await until(async () => (await text('.titlebar-tabs .tab.active .tab-name')) === 'merged.pdf', 'the merged tab');
    await until(async () => (await text('.page-indicator')) === '1 / 6', 'the merged tab to show six pages');
    assert.equal(await pageCount(target), 6);
  });

  it('exports pages 1 to 3 at 150 DPI as PNG, 1275 × 1650 pixels for a letter page', async () => {
    const out = path.join(dir, 'images');
    mkdirSync(out);
    await openTool(5);
    const pageChoices = await driver.findElements(By.css('.export-options .split-mode-btn'));
    await pageChoices[2].click();
    const field = await driver.findElement(By.css('.export-section input'));
    await field.clear();
    await field.sendKeys('1-3');
    assert.equal(await text('.tool-modal .tool-btn-primary'), 'Exportar 3');
    // A press that lands while the dialog is still settling may not reach the button: press again until
    // the run shows, then give pdf.js, which the run loads before asking for the path, time to come up.
    const exportButton = '.tool-modal .tool-btn-primary';
    for (let attempt = 0; attempt < 5 && (await text(exportButton)) === 'Exportar 3'; attempt++) {
      await driver.findElement(By.css(exportButton)).click();
      await sleep(1000);
    }
    await answerSave(path.join(out, 'shot.png'), 45000);
    await dialogGone();
    const names = ['page_2.png', 'page_3.png', 'shot.png'];
    assert.deepEqual(readdirSync(out).sort(), names);
    for (const n of names) {
      const png = readFileSync(path.join(out, n));
      assert.equal(png.subarray(1, 4).toString(), 'PNG', n);
      // The IHDR chunk's width and height, big-endian, right after the signature and chunk header.
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1275, 1650], n);
    }
  });
});
