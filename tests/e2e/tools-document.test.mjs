// The page manager, compress and watermark dialogs in the real window, saving through the real GTK save
// dialog (answered by typing into it, as in dialog.test.mjs) and checking what reached the tab and the disk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PDFDocument } from 'pdf-lib';
import { By, Key } from 'selenium-webdriver';
import { writePdf } from './fixtures.mjs';
import { answerSaveDialog, sleep, startDisplay, startOstrel, until, untilSettled, waitForPage } from './harness.mjs';

// The text of every page the viewer shows; null for a page not drawn yet.
const viewerTexts = `return Array.from(document.querySelectorAll('.viewer-page')).map((p) =>
  p.querySelector('.viewer-text-layer')?.textContent.trim() ?? null);`;

/**
 * The text of each of the viewer's pages. It draws only the pages near the view, so the view is
 * scrolled to each page not read yet; what was read stays read when a page far away lets its drawing go.
 */
async function readViewerPages(driver, count, what, ms = 30000) {
  const read = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const texts = await driver.executeScript(viewerTexts);
    if (texts.length === count) {
      texts.forEach((t, i) => {
        if (t) read[i] = t;
      });
      const missing = texts.findIndex((_, i) => !read[i]);
      if (missing < 0) return read;
      await driver.executeScript(
        `const viewer = document.querySelector('.viewer');
         viewer.scrollTop = document.querySelectorAll('.viewer-page')[arguments[0]].offsetTop;`,
        missing,
      );
    }
    await sleep(200);
  }
  throw new Error(`timed out reading ${what}: ${JSON.stringify(read)}`);
}

/** The text of each page of a file, read by pdftotext in content order, blanks left out. */
function pageTexts(file) {
  return execFileSync('pdftotext', ['-raw', file, '-'])
    .toString()
    .split('\f')
    .slice(0, -1)
    .map((page) => page.replace(/\s+/g, ''));
}

describe('the document tools in the real window', () => {
  let display;
  let app;
  let dir;

  const answerSave = (target) => answerSaveDialog(display, target, 15000);

  // Buttons are pressed in the page: a pointer click while the dialog still slides in can land on the
  // overlay beside it, which closes the dialog.
  const click = (css) => app.driver.executeScript(`document.querySelector(${JSON.stringify(css)}).click()`);

  /** Opens a tool from the tools panel by its card's place (0 page manager, 3 compress, 4 watermark). */
  async function openTool(card, shown) {
    const { driver } = app;
    await driver.executeScript("document.querySelector('.toolbar-btn .lucide-wrench').closest('button').click()");
    await until(driver, `return document.querySelectorAll('.tool-card').length`, (n) => n === 7, 'the tools panel');
    await driver.executeScript(`document.querySelectorAll('.tool-card')[${card}].click()`);
    await until(driver, `return !!document.querySelector(${JSON.stringify(shown)})`, Boolean, `the dialog (${shown})`);
    // Past the entry animation, so clicks land where the elements end up.
    await untilSettled(driver, '.tool-modal');
  }

  const dialogClosed = () =>
    until(app.driver, "return !document.querySelector('.tool-modal-overlay')", Boolean, 'the dialog to close');

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-tools-'));
    await writePdf(path.join(dir, 'five.pdf'), { pages: 5 });
    display = await startDisplay();
    app = await startOstrel({ display: display.display, args: [path.join(dir, 'five.pdf')] });
    await waitForPage(app.driver);
    await until(app.driver, viewerTexts, (t) => t.length === 5 && t[0] === 'Page 1', 'the document');
  });

  after(async () => {
    await app?.end();
    await display?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it('deletes pages 2 and 3 of five and applies them to the tab', async () => {
    const { driver } = app;
    await openTool(0, '.page-manager-grid');
    await until(driver, "return document.querySelectorAll('.pm-page img').length", (n) => n === 5, 'five thumbnails');
    await click('.pm-page[data-page="2"]');
    const third = await driver.findElement(By.css('.pm-page[data-page="3"]'));
    await driver.actions().keyDown(Key.CONTROL).click(third).keyUp(Key.CONTROL).perform();
    const selected = "return Array.from(document.querySelectorAll('.pm-page.selected')).map((p) => p.dataset.page).join(',')";
    assert.equal(await driver.executeScript(selected), '2,3');
    await driver.findElements(By.css('.pm-action-btn')).then((b) => b[0].click());
    const shown = "return Array.from(document.querySelectorAll('.pm-page-num')).map((n) => n.textContent).join(',')";
    // The grid draws from a deferred copy of the order, so the delete shows a moment after the press.
    await until(driver, shown, (s) => s === '1,4,5', 'the grid after the delete', 5000);
    assert.match(await driver.executeScript("return document.querySelector('.tool-modal-subtitle').textContent"), /^3 páginas · Modified$/);

    await click('.tool-modal-footer .tool-btn-primary');
    await dialogClosed();
    assert.equal(await driver.executeScript("return !!document.querySelector('.tools-overlay')"), false, 'the tools panel closed too');
    assert.deepEqual(await readViewerPages(driver, 3, 'the applied document'), ['Page 1', 'Page 4', 'Page 5']);
  });

  it('turns page 1 twice with two quick presses', async () => {
    const { driver } = app;
    await openTool(0, '.page-manager-grid');
    await until(driver, "return document.querySelectorAll('.pm-page img').length", (n) => n === 3, 'three thumbnails');
    await click('.pm-page[data-page="1"]');
    // Two presses in one go, the second while the first rotation still runs.
    await driver.executeScript("const b = document.querySelectorAll('.pm-action-btn')[1]; b.click(); b.click();");
    await until(driver, "return !document.querySelector('.tool-modal-footer .tool-btn-primary').disabled", Boolean, 'Apply enabled');
    await click('.tool-modal-footer .tool-btn-primary');
    await dialogClosed();
  });

  it('compresses the tab and saves it: the file holds the tab, and the tab keeps its name', async () => {
    const { driver } = app;
    const target = path.join(dir, 'compressed-copy.pdf');
    await openTool(3, '.compress-levels');
    await click('.tool-modal-footer .tool-btn-primary');
    await until(driver, "return !!document.querySelector('.compress-result')", Boolean, 'the result');
    await click('.tool-modal-footer .tool-btn-primary');
    await answerSave(target);
    await dialogClosed();

    assert.ok(existsSync(path.join(dir, 'compressed-copy.pdf')));
    const file = path.join(dir, 'compressed-copy.pdf');
    const doc = await PDFDocument.load(readFileSync(file));
    assert.deepEqual(doc.getPages().map((p) => p.getRotation().angle), [180, 0, 0]);
    assert.deepEqual(pageTexts(file), ['Page1', 'Page4', 'Page5']);
    const tabs = await driver.executeScript(
      "return Array.from(document.querySelectorAll('.titlebar-tabs .tab-name')).map((t) => t.textContent)",
    );
    assert.deepEqual(tabs, ['five.pdf']);
    assert.deepEqual(await readViewerPages(driver, 3, 'the saved document'), ['Page 1', 'Page 4', 'Page 5']);
  });

  it('watermarks every page and saves it', async () => {
    const { driver } = app;
    const target = path.join(dir, 'marked.pdf');
    await openTool(4, '.wm-controls');
    const input = await driver.findElement(By.css('.wm-input'));
    await input.clear();
    await input.sendKeys('OSTREL DRAFT');
    assert.equal(await driver.executeScript("return document.querySelector('.wm-preview-text').textContent"), 'OSTREL DRAFT');
    await click('.tool-modal-footer .tool-btn-primary');
    await answerSave(target);
    await dialogClosed();

    const texts = pageTexts(target);
    assert.equal(texts.length, 3);
    for (const [i, text] of texts.entries()) assert.ok(text.includes('OSTRELDRAFT'), `page ${i + 1}: ${text}`);
    assert.ok(texts[1].includes('Page4'));
    // The viewer has the new document once a page carries the mark (its boxes are new, so a text layer is of
    // it); then read every page. Which pages have a text layer at first depends on where the view rests.
    await until(driver, viewerTexts, (t) => t.some((x) => (x ?? '').replace(/\s+/g, '').includes('OSTRELDRAFT')), 'the watermarked tab');
    const shown = await readViewerPages(driver, 3, 'the watermarked tab');
    for (const text of shown) assert.ok(text.replace(/\s+/g, '').includes('OSTRELDRAFT'), text);
  });
});
