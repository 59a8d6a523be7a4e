// Switching back to a document's tab against its first opening, in Ostrel's real window: the time
// from a second launch handing the 2,415-page text document over to page 1 drawn, then, with the view
// moved to a page in the middle and a second document opened in its own tab, the time from the click
// on the first tab to that page drawn at the view's centre again. Figures are printed, never asserted.
//
//   node bench/tab-switch/run.mjs     (build first with scripts/setup.sh; RUNS=n, default 3, gives medians;
//                                      PAGE=n, default 1200, the page the view is on when the tab is left)
import os from 'node:os';
import path from 'node:path';
import { writeFileSync } from 'node:fs';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { benchFixtures } from '../fixtures/make.mjs';
import { ROOT, median, secondLaunch, sleep, startDisplay, startSession, until } from '../lib/session.mjs';
import { PAGE_FACTS } from '../lib/pageFacts.mjs';

const RUNS = Math.max(1, Number(process.env.RUNS ?? 3));
const PAGE = Number(process.env.PAGE ?? 1200);
const fixturesDir = path.join(process.env.OSTREL_BUILD_DIR ?? path.join(ROOT, 'build'), 'bench-fixtures');

async function shortDocument(file) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= 2; i++) doc.addPage([612, 792]).drawText(`Page ${i}`, { x: 72, y: 720, size: 28, font });
  writeFileSync(file, await doc.save());
}

/**
 * For executeAsyncScript: runs `action`, then answers the time in ms from just before it (or from
 * `arguments[0]`, an epoch time, with no action) to the first animation frame in which `test` holds
 * (a script body over the page facts); a frame is when the reader sees it.
 */
const firstFrame = (test, action = '') => `${PAGE_FACTS}
  const done = arguments[arguments.length - 1];
  const test = () => { ${test} };
  const start = ${action ? 'Date.now()' : 'arguments[0]'};
  ${action}
  const frame = () => (test() ? done(Date.now() - start) : requestAnimationFrame(frame));
  requestAnimationFrame(frame);`;

const PAGE_ONE_DRAWN = firstFrame(`return [...document.querySelectorAll('[data-page-number="1"]')].some(isDrawn);`);

/** The scroll container's centre, from before the tab was left: the layout of the window does not change. */
const pageDrawnAtCentre = (page, [x, y], action) =>
  firstFrame(`const at = [0, 8, -8, 16, -16, 24, -24, 40, -40].map((dy) => document.elementFromPoint(${x}, ${y} + dy)?.closest('[data-page-number]')).find(Boolean);
    return !!at && at.dataset.pageNumber === '${page}' && isDrawn(at);`, action);

async function once(display, text, short) {
  const s = await startSession(display, 'ostrel');
  const { driver } = s;
  try {
    await until(driver, "return document.querySelector('.welcome')", 'the welcome screen');
    await sleep(1000);
    // The watch runs in the page while the document is handed over; it answers when page 1 shows.
    const launched = Date.now();
    const drawn = driver.executeAsyncScript(PAGE_ONE_DRAWN, launched);
    await secondLaunch(s.env, text);
    const opening = await drawn;

    // Every page box in, then the view to the page, which the tab is to keep.
    await until(driver, `${PAGE_FACTS} const v = scroller(); return v && v.querySelector('[data-page-number="${PAGE}"]');`, 'the page boxes');
    await sleep(2000);
    await driver.executeScript(`${PAGE_FACTS}
      const view = scroller();
      const r = view.querySelector('[data-page-number="${PAGE}"]').getBoundingClientRect();
      const v = view.getBoundingClientRect();
      view.scrollTop += r.top + r.height / 2 - (v.top + v.height / 2);`);
    await sleep(3000);
    // The page at the centre once the view has come to rest, and where that centre lies in the window.
    const [page, x, y] = await until(driver, `${PAGE_FACTS}
      const view = scroller();
      const page = pageAtCentre(view);
      const r = view.getBoundingClientRect();
      return page && isDrawn(page) && [Number(page.dataset.pageNumber), Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, 'the page drawn at the centre');
    await sleep(1000);

    // A second document in its own tab, drawn, then back to the first tab.
    await secondLaunch(s.env, short);
    await until(driver, "return document.querySelectorAll('.titlebar-tabs .tab').length === 2", 'the second tab');
    await driver.executeAsyncScript(PAGE_ONE_DRAWN, Date.now());
    await sleep(2000);
    // The click from within the page: the driver answers nothing else while the watch runs.
    const switching = await driver.executeAsyncScript(
      pageDrawnAtCentre(page, [x, y], "document.querySelectorAll('.titlebar-tabs .tab')[0].click();"),
    );
    return { opening, switching, page };
  } finally {
    await s.end();
  }
}

async function main() {
  const { text } = await benchFixtures(fixturesDir, { textOnly: true });
  const short = path.join(fixturesDir, 'short.pdf');
  await shortDocument(short);
  const { display, stop } = await startDisplay();
  const results = [];
  try {
    for (let i = 0; i < RUNS; i++) {
      const r = await once(display, text, short);
      results.push(r);
      console.log(`  run ${i + 1}: opened to page 1 drawn in ${r.opening} ms, back to page ${r.page} drawn in ${r.switching} ms, ${(r.switching / r.opening).toFixed(2)}×`);
    }
  } finally {
    stop();
  }
  const opening = median(results.map((r) => r.opening));
  const switching = median(results.map((r) => r.switching));
  const ratios = results.map((r) => r.switching / r.opening);
  console.log(
    `tab switch back to the 2,415-page text document near page ${PAGE}: ${switching} ms against ${opening} ms for its first opening to page 1 drawn, ` +
      `${(switching / opening).toFixed(2)}× (budget ≤ 0.5; run by run ${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}; median of ${RUNS}; load ${os.loadavg()[0].toFixed(1)})`,
  );
}

await main();
