import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PDFDocument, PDFName, PDFNumber, StandardFonts } from 'pdf-lib';
import { By, Key } from 'selenium-webdriver';
import { writePdf } from './fixtures.mjs';
import { sleep, startDisplay, startOstrel, until, waitForPage } from './harness.mjs';

/**
 * Three pages whose second cannot be had: its entry in the page tree is a number, not a page. The
 * first two sit under an inner node of their own, so that finding the last page on opening skips
 * them and the document keeps its count of 3.
 */
async function writeBrokenPdf(file) {
  const made = await PDFDocument.create();
  const font = await made.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= 3; i++) made.addPage([612, 792]).drawText(`Page ${i}`, { x: 72, y: 696, size: 24, font });
  const doc = await PDFDocument.load(await made.save());
  const ctx = doc.context;
  const rootRef = doc.catalog.get(PDFName.of('Pages'));
  const [p1, p2, p3] = doc.getPages().map((p) => p.ref);
  const first = ctx.nextRef();
  const second = ctx.nextRef();
  ctx.assign(first, ctx.obj({ Type: 'Pages', Parent: rootRef, Kids: [p1, p2], Count: 2 }));
  ctx.assign(second, ctx.obj({ Type: 'Pages', Parent: rootRef, Kids: [p3], Count: 1 }));
  doc.catalog.lookup(PDFName.of('Pages')).set(PDFName.of('Kids'), ctx.obj([first, second]));
  ctx.lookup(p1).set(PDFName.of('Parent'), first);
  ctx.lookup(p3).set(PDFName.of('Parent'), second);
  ctx.assign(p2, PDFNumber.of(0));
  writeFileSync(file, await doc.save({ useObjectStreams: false }));
}

// A box far from the view is out of the layout with its group: its size is the one it takes when shown.
const pageBox = (n) => `
  const box = document.querySelector('.viewer-page[data-page-number="${n}"]');
  const canvas = box && box.querySelector('canvas');
  const r = box && box.getBoundingClientRect();
  const laidOut = box && box.getClientRects().length > 0;
  return box && {
    box: laidOut ? [Math.round(r.width), Math.round(r.height)] : [parseFloat(box.style.width), parseFloat(box.style.height)],
    canvas: canvas ? [parseFloat(canvas.style.width), parseFloat(canvas.style.height), canvas.width, canvas.height] : null,
    key: box.getAttribute('data-rendered-key'),
    label: box.querySelector('.viewer-page-label')?.textContent ?? null,
    text: !!box.querySelector('.viewer-text-layer'),
  };`;

const sidebarCount = "return document.querySelector('.sidebar-count')?.textContent";
const pageIndicator = "return document.querySelector('.page-indicator')?.textContent";

/**
 * Scrolls the page view so that page n's top meets the view's top, `by` px further. A box far from the
 * view is out of the layout with its group, so the view goes to the group's top first; the group then
 * shows and the next call finds the box.
 */
const scrollToPage = (driver, n, by = 0) =>
  driver.executeScript(
    `const viewer = document.querySelector('.viewer');
     const box = document.querySelector('.viewer-page[data-page-number="' + arguments[0] + '"]');
     const laidOut = box.getClientRects().length > 0 ? box : box.parentElement;
     viewer.scrollTop = laidOut.getBoundingClientRect().top - viewer.getBoundingClientRect().top + viewer.scrollTop + arguments[1];`,
    n,
    by,
  );

/**
 * Scrolls to page n until it is the current page. The view ignores scrolling while it glides to the
 * page it follows, as it does after every change of page, so a scroll may need doing again; a pixel
 * apart each time, since only a move makes a scroll event.
 */
async function scrollUntilCurrent(driver, n) {
  for (let i = 0; i < 20; i++) {
    await scrollToPage(driver, n, i % 2);
    const end = Date.now() + 700;
    while (Date.now() < end) {
      if ((await driver.executeScript(pageIndicator))?.startsWith(`${n} / `)) return;
      await sleep(50);
    }
  }
  throw new Error(`page ${n} did not become current`);
}

const press = async (driver, key, times = 1) => {
  for (let i = 0; i < times; i++) {
    await driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
    await sleep(60);
  }
};

const clickIcon = (driver, icon) =>
  driver.executeScript(`document.querySelector('.toolbar-btn .${icon}').closest('button').click()`);

/** Opens a PDF the way a second launch hands it over. */
const openFile = (driver, file) =>
  driver.executeScript(`window.__OSTREL_IPC__.invoke('plugin:event|emit', { event: 'open-files', payload: [arguments[0]] })`, file);

describe('the page viewer in the real web view', () => {
  let display;
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-viewer-'));
    await writePdf(path.join(dir, 'long.pdf'), { pages: 250 });
    await writePdf(path.join(dir, 'turned.pdf'), { pages: 2, rotate: 90 });
    await writeBrokenPdf(path.join(dir, 'broken.pdf'));
    display = await startDisplay();
    app = await startOstrel({ display: display.display, args: [path.join(dir, 'long.pdf')] });
    await waitForPage(app.driver);
    await app.driver.executeScript(`window.__errors = []; const e = console.error.bind(console);
      console.error = (...a) => { window.__errors.push(a.map(String).join(' ')); e(...a); };`);
  });

  after(async () => {
    await app?.end();
    await display?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it('lists every page in the thumbnail column and draws thumbnails for the first 200 only', async () => {
    const { driver } = app;
    const s = await until(
      driver,
      `const e = Array.from(document.querySelectorAll('.sidebar-page'));
       return { n: e.length, img1: !!e[0]?.querySelector('img'), img200: !!e[199]?.querySelector('img'),
                ph201: e[200]?.querySelector('.sidebar-page-placeholder')?.textContent ?? null,
                ph250: e[249]?.querySelector('.sidebar-page-placeholder')?.textContent ?? null,
                img201: !!e[200]?.querySelector('img') };`,
      (x) => x.n === 250 && x.img1 && x.img200,
      '250 entries with thumbnails up to 200',
      60000,
    );
    assert.deepEqual(s, { n: 250, img1: true, img200: true, ph201: '201', ph250: '250', img201: false });
  });

  it('draws only the pages near the view, at 1.5 times their size, and lets far ones go', async () => {
    const { driver } = app;
    const first = await until(driver, pageBox(1), (x) => x?.key === '1-0', 'page 1 drawn');
    assert.deepEqual(first.canvas, [612, 792, 918, 1188]);
    const drawn = await driver.executeScript("return document.querySelectorAll('.viewer-page canvas').length");
    assert.ok(drawn >= 1 && drawn <= 6, `only nearby pages have canvases (${drawn})`);
    assert.equal(await driver.executeScript(`return !!document.querySelector('.viewer-page[data-page-number="200"] canvas')`), false);

    await scrollUntilCurrent(driver, 120);
    await until(driver, pageBox(120), (x) => x?.key === '1-0', 'page 120 drawn');
    const held = await driver.executeScript(
      "return Array.from(document.querySelectorAll('.viewer-page')).filter((b) => b.querySelector('canvas')).map((b) => Number(b.dataset.pageNumber))",
    );
    assert.ok(held.includes(120) && held.every((n) => n >= 110 && n <= 130), `canvases only around page 120: ${held}`);
    // Page 1 gave its drawing back and shows its placeholder, at the size it was drawn.
    assert.deepEqual(await driver.executeScript(pageBox(1)), { box: [612, 792], canvas: null, key: null, label: 'Page 1', text: false });

    await scrollUntilCurrent(driver, 1);
    const again = await until(driver, pageBox(1), (x) => x?.key === '1-0' && x.label === null, 'page 1 drawn again');
    assert.deepEqual([again.canvas, again.text], [[612, 792, 918, 1188], true]);
    await sleep(600); // the glide to page 1 has ended
  });

  it('draws the page at the centre of the view for a reader who scrolls on at a steady pace', async () => {
    const { driver } = app;
    // 3,000 px a second for five seconds, set anew every frame as dragging the scroll bar does: some
    // 18 pages, each page change followed by a glide that the reader's scrolling overrides.
    const reached = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const viewer = document.querySelector('.viewer');
      let last = null; let pos = viewer.scrollTop; const end = performance.now() + 5000;
      const step = (t) => {
        if (last !== null) { pos += 3 * (t - last); viewer.scrollTop = pos; }
        last = t;
        if (t < end) requestAnimationFrame(step); else done(viewer.scrollTop);
      };
      requestAnimationFrame(step);`);
    assert.ok(reached > 12000, `the view moved (${reached} px)`);
    // The reader stops: the page at the centre is drawn without another scroll, at the current view.
    // The page box at the view's centre, or the nearest one when the centre falls between two.
    const centre = `const v = document.querySelector('.viewer').getBoundingClientRect();
      const y = (v.top + v.bottom) / 2;
      const gap = (r) => Math.max(0, r.top - y, y - r.bottom);
      const box = [...document.querySelectorAll('.viewer-page')].reduce((a, b) => (!a || gap(b.getBoundingClientRect()) < gap(a.getBoundingClientRect()) ? b : a), null);
      return box && { page: Number(box.dataset.pageNumber), key: box.dataset.renderedKey ?? null, canvas: !!box.querySelector('canvas') };`;
    const drawn = await until(driver, centre, (x) => x?.key === '1-0' && x.canvas, 'the page at the centre drawn');
    assert.ok(drawn.page > 15, `the centre is far down the document (page ${drawn.page})`);

    await scrollUntilCurrent(driver, 1);
    await until(driver, pageBox(1), (x) => x?.key === '1-0' && x.label === null, 'page 1 drawn again');
    await sleep(600); // the glide to page 1 has ended
  });

  it('draws 612 × 792 pt at 153 × 198 inside the 300 × 400 box at zoom 0.25', async () => {
    const { driver } = app;
    const ratio = await driver.executeScript('return window.devicePixelRatio');
    await press(driver, '-', 6); // 1 → 0.85 → … → 0.25, and no further
    const s = await until(driver, pageBox(1), (x) => x?.key === '0.25-0', 'drawn at 25 %');
    assert.deepEqual(s.canvas, [153, 198, 229, 297]);
    assert.deepEqual(s.box, [300, 400]);
    assert.equal(await driver.executeScript('return window.devicePixelRatio'), ratio, 'the web view itself did not zoom');
    await clickIcon(driver, 'lucide-maximize-2');
    await until(driver, pageBox(1), (x) => x?.key === '1-0', 'back to 100 %');
  });

  it('shows a page with its own rotation turned, and turns it further with rotate', async () => {
    const { driver } = app;
    await openFile(driver, path.join(dir, 'turned.pdf'));
    const turned = await until(driver, pageBox(1), (x) => x?.key === '1-0' && x.canvas?.[0] === 792, 'turned page drawn');
    assert.deepEqual(turned.canvas.slice(0, 2), [792, 612]);
    assert.equal(await driver.executeScript(sidebarCount), '2', 'the second tab has its own page count');

    await clickIcon(driver, 'lucide-rotate-cw');
    const further = await until(driver, pageBox(1), (x) => x?.key === '1-90', 'rotated by the view');
    assert.deepEqual(further.canvas.slice(0, 2), [612, 792]);
    // The thumbnail shows the page's own rotation only.
    const thumb = await until(
      driver,
      `const img = document.querySelector('.sidebar-page img');
       return img && img.complete ? [img.naturalWidth, img.naturalHeight] : null;`,
      (x) => x !== null,
      'the thumbnail of the turned page',
    );
    assert.ok(thumb[0] > thumb[1], `thumbnail turned by 90: ${thumb}`);
  });

  it('keeps each tab its page count and its place when switching, even away from a tab still loading', async () => {
    const { driver } = app;
    const firstTab = async () => (await driver.findElement(By.css('.titlebar-tabs .tab'))).click();
    await firstTab();
    await until(driver, sidebarCount, (x) => x === '250', 'the long document');
    await until(driver, pageBox(1), (x) => x?.key === '1-0', 'its page 1 drawn');
    await until(driver, "return document.querySelectorAll('.viewer-page').length", (x) => x === 250, 'its 250 page boxes');
    await scrollUntilCurrent(driver, 40);
    await sleep(600); // the glide to page 40 has ended
    await (await driver.findElements(By.css('.titlebar-tabs .tab')))[1].click();
    await until(driver, sidebarCount, (x) => x === '2', 'the turned document');

    // Back to the long document and, in the next frame, on to the short one again. Both documents are
    // still open from before, so neither loading view need last a frame; whatever of the long one's
    // drawing is still under way must not take the short one's place.
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const tabs = document.querySelectorAll('.titlebar-tabs .tab');
      tabs[0].click();
      requestAnimationFrame(() => (tabs[1].click(), done()));`);
    const shownNow = `return { count: document.querySelector('.sidebar-count')?.textContent,
      boxes: document.querySelectorAll('.viewer-page').length, entries: document.querySelectorAll('.sidebar-page').length,
      active: document.querySelector('.titlebar-tabs .tab.active .tab-name')?.textContent }`;
    const expected = { count: '2', boxes: 2, entries: 2, active: 'turned.pdf' };
    // A loaded machine may take a while to show the short document; once it shows, the long one's late
    // loading must not take its place.
    await until(driver, shownNow, (x) => Object.keys(expected).every((k) => x?.[k] === expected[k]), 'the turned document shown');
    await sleep(2000);
    assert.deepEqual(await driver.executeScript(shownNow), expected);

    await firstTab();
    await until(driver, sidebarCount, (x) => x === '250', 'the long document back');
    await until(driver, "return document.querySelectorAll('.viewer-page').length", (x) => x === 250, '250 page boxes');
    // The view glides back to the page the tab was on.
    const place = `const viewer = document.querySelector('.viewer').getBoundingClientRect();
      const box = document.querySelector('.viewer-page[data-page-number="40"]');
      return [Math.round(box.getBoundingClientRect().top - viewer.top), box.dataset.renderedKey, document.querySelector('.page-indicator').textContent];`;
    await until(driver, place, ([top, key, shown]) => Math.abs(top) <= 2 && key === '1-0' && shown === '40 / 250', 'page 40 at the top of the view');

    await scrollUntilCurrent(driver, 1);
    await sleep(600); // the glide to page 1 has ended
  });

  it('keeps a highlight over the same text at another zoom', async () => {
    const { driver } = app;
    await until(driver, pageBox(1), (x) => x?.key === '1-0', 'page 1 drawn');
    // The drag below aims at page coordinates read once: the view must have come to rest first.
    const pageOneTop = `const viewer = document.querySelector('.viewer');
      const box = document.querySelector('.viewer-page[data-page-number="1"]');
      return Math.round(box.getBoundingClientRect().top - viewer.getBoundingClientRect().top);`;
    for (let i = 0, before = null; i < 50; i++) {
      const now = await driver.executeScript(pageOneTop);
      if (now === before) break;
      before = now;
      await sleep(300);
    }
    await clickIcon(driver, 'lucide-highlighter');
    await driver.wait(async () => (await driver.findElements(By.css('.viewer-page[data-page-number="1"] .annotation-layer.cursor-crosshair'))).length > 0, 10000);
    // The annotation toolbar above the view is in place before the drag aims at the page.
    await driver.wait(async () => (await driver.findElements(By.css('.annotation-toolbar'))).length > 0, 10000);
    const [left, top] = await driver.executeScript(`const r = document.querySelector('.viewer-page[data-page-number="1"] .annotation-layer').getBoundingClientRect();
      return [r.left, r.top];`);
    // Over "Page 1": 24 pt text whose baseline lies 96 pt below the page's top, from 72 pt in.
    const at = (x, y) => ({ origin: 'viewport', x: Math.round(left + x), y: Math.round(top + y) });
    await driver.actions().move(at(66, 74)).press().move(at(150, 90)).move(at(160, 104)).release().perform();
    const measure = `const box = document.querySelector('.viewer-page[data-page-number="1"]');
      const page = box.querySelector('canvas').getBoundingClientRect();
      const h = box.querySelector('.annotation-highlight');
      const run = Array.from(box.querySelectorAll('.viewer-text-layer span')).find((s) => s.textContent === 'Page 1');
      if (!h || !run) return null;
      const r = h.getBoundingClientRect();
      const t = run.getBoundingClientRect();
      const cx = (t.left + t.right) / 2;
      const cy = (t.top + t.bottom) / 2;
      return { rel: [(r.left - page.left) / page.width, (r.top - page.top) / page.height, r.width / page.width, r.height / page.height],
               overText: cx > r.left && cx < r.right && cy > r.top && cy < r.bottom };`;
    const atOne = await until(driver, measure, (x) => x !== null, 'the highlight and the text run');
    assert.ok(atOne.overText, `the highlight covers "Page 1" at zoom 1: ${JSON.stringify(atOne)} ${left},${top}`);
    assert.deepEqual(atOne.rel.map((v) => Math.round(v * 1000)), [108, 93, 154, 38], 'from 66, 74 to 160, 104 on 612 × 792');

    await press(driver, '=', 2);
    await until(driver, pageBox(1), (x) => x?.key === `${1 + 0.15 + 0.15}-0`, 'drawn at 130 %');
    const atOther = await until(driver, measure, (x) => x !== null, 'the highlight after zooming');
    assert.ok(atOther.overText, 'the highlight covers "Page 1" at zoom 1.3');
    for (let i = 0; i < 4; i++) assert.ok(Math.abs(atOne.rel[i] - atOther.rel[i]) < 0.005, `${atOne.rel} vs ${atOther.rel}`);

    await clickIcon(driver, 'lucide-highlighter');
    await clickIcon(driver, 'lucide-maximize-2');
    await until(driver, pageBox(1), (x) => x?.key === '1-0', 'back to 100 %');
  });

  it('logs no render error for well-formed documents', async () => {
    const errors = await app.driver.executeScript('return window.__errors');
    assert.deepEqual(errors.filter((e) => e.startsWith('Render error page')), []);
  });

  it('logs a page that cannot be drawn with its number and draws the others', async () => {
    const { driver } = app;
    await openFile(driver, path.join(dir, 'broken.pdf'));
    await until(driver, sidebarCount, (x) => x === '3', 'the broken document open');
    await until(driver, pageBox(1), (x) => x?.key === '1-0', 'page 1 drawn');
    await scrollToPage(driver, 3);
    await until(driver, pageBox(3), (x) => x?.key === '1-0', 'page 3 drawn');
    const broken = await driver.executeScript(pageBox(2));
    assert.deepEqual([broken.key, broken.canvas, broken.label], [null, null, 'Page 2']);
    const errors = (await driver.executeScript('return window.__errors')).filter((e) => e.startsWith('Render error page'));
    assert.ok(errors.length > 0, 'the failure is logged');
    assert.ok(
      errors.every((e) => e.startsWith('Render error page 2: ')),
      `only page 2 failed: ${errors.join(' | ')}`,
    );
  });
});
