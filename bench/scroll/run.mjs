// Scrolling the 2,415-page text document end to end in Ostrel, three view heights a step, each step
// waiting until the page at the top of the view is drawn: the web process's memory from page 100 to
// the end, and the canvases still holding a drawing 2 s after the last step. Figures are printed,
// never asserted; each run is a fresh window, and the rows give the median with the spread.
//
//   node bench/scroll/run.mjs     (build first with scripts/setup.sh; RUNS=n, default 3; PROGRESS=1 prints
//                                  the memory every hundred pages on the way; PAGES=n stops after page n,
//                                  to compare variants on part of the way; the fixture is made once into
//                                  $OSTREL_BUILD_DIR/bench-fixtures)
import os from 'node:os';
import path from 'node:path';
import { benchFixtures } from '../fixtures/make.mjs';
import { ROOT, SCROLL_STEP, median, secondLaunch, sleep, startDisplay, startSession, until, webProcessRss } from '../lib/session.mjs';

const runs = Number(process.env.RUNS ?? 3);
const pageLimit = Number(process.env.PAGES ?? Infinity);
const fixturesDir = path.join(process.env.OSTREL_BUILD_DIR ?? path.join(ROOT, 'build'), 'bench-fixtures');

/** A step that takes longer than this is taken for a web process that gave out, so that the bench ends. */
const STEP_LIMIT_MS = 60000;

function answerWithin(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const HELD = 'return Array.from(document.querySelectorAll(".viewer-page canvas")).filter((c) => c.width * c.height > 0).length';

async function scrollOnce(display, file) {
  const s = await startSession(display, 'ostrel');
  try {
    const { driver } = s;
    await until(driver, "return document.querySelector('.welcome')", 'the welcome screen');
    await secondLaunch(s.env, file);
    await until(driver, "return document.querySelector('.viewer-page[data-page-number=\"1\"]')?.dataset.renderedKey", 'page 1 drawn');
    // The boxes past the first screenful join after page 1 is drawn: wait for the tab's whole count.
    const count = await until(
      driver,
      "const n = document.querySelectorAll('.viewer-page').length; return n > 1 && n === Number(document.querySelector('.sidebar-count')?.textContent) && n",
      'all page boxes',
    );
    await sleep(2000);
    let page = 1;
    let at100 = null;
    let peak = webProcessRss(s.base);
    const sampler = setInterval(() => (peak = Math.max(peak, webProcessRss(s.base))), 200);
    const started = Date.now();
    let failure = null;
    // The memory after the last step that answered: a web process that gives out reads 0 afterwards.
    let last = peak;
    try {
      while (page < count) {
        page = await answerWithin(driver.executeAsyncScript(SCROLL_STEP), STEP_LIMIT_MS, 'a scrolling step');
        last = webProcessRss(s.base);
        if (at100 === null && page >= 100) at100 = last;
        if (process.env.PROGRESS && page % 100 < 3) console.error(`  page ${page}: ${f(webProcessRss(s.base))} MiB, ${f((Date.now() - started) / 1000)} s`);
        if (page === 0) break;
        const atEnd = await driver.executeScript('const v = document.querySelector(".viewer"); return v.scrollTop + v.clientHeight >= v.scrollHeight - 2;');
        if (atEnd || page >= pageLimit) break;
      }
    } catch (e) {
      // A web process that gives out on the way ends the session: the figures up to there are the result.
      failure = e;
    } finally {
      clearInterval(sampler);
    }
    if (failure) {
      // A web process that crashed is gone; one that merely stopped answering is still there.
      const gone = webProcessRss(s.base) === 0 ? 'the web process is gone' : 'the web process is still running';
      return { count, reached: page, at100, end: last, after: last, peak, canvases: NaN, seconds: (Date.now() - started) / 1000, failure: `${failure.message} (${gone})` };
    }
    const seconds = (Date.now() - started) / 1000;
    const end = webProcessRss(s.base);
    await sleep(2000);
    const canvases = await driver.executeScript(HELD);
    return { count, reached: page, at100, end, after: webProcessRss(s.base), peak, canvases, seconds };
  } finally {
    await s.end();
  }
}

const f = (x) => (typeof x === 'number' && Number.isFinite(x) ? x.toFixed(0) : '–');
const spread = (xs) => `${f(Math.min(...xs))}–${f(Math.max(...xs))}`;

async function main() {
  const { text } = await benchFixtures(fixturesDir, { textOnly: true });
  const { display, stop } = await startDisplay();
  const results = [];
  try {
    // A run that gives out is made once more, so that a lone crash of the web view's graphics
    // stack does not leave the row without a figure; it is still reported below.
    for (let wanted = runs, retries = 1; results.length < wanted; ) {
      const r = await scrollOnce(display, text);
      results.push(r);
      if (r.failure && retries-- > 0) wanted++;
      console.log(
        `  run ${results.length}: at page 100 ${f(r.at100)} MiB, at the end ${f(r.end)} MiB, 2 s after ${f(r.after)} MiB, peak ${f(r.peak)} MiB; ` +
          `${r.canvases} canvases; reached page ${r.reached} of ${r.count} in ${f(r.seconds)} s; load ${os.loadavg()[0].toFixed(1)}` +
          (r.failure ? `; the page stopped answering: ${r.failure}` : ''),
      );
    }
  } finally {
    stop();
  }
  const whole = results.filter((r) => !r.failure);
  const gaveOut = results.filter((r) => r.failure);
  if (gaveOut.length > 0) {
    const climbs = gaveOut.map((r) => `+${f(r.end - r.at100)} MiB by page ${r.reached}`).join(', ');
    console.log(`  ${gaveOut.length} of ${results.length} runs ended when the web process gave out (${climbs} from page 100; peak ${spread(gaveOut.map((r) => r.peak))} MiB)`);
  }
  if (whole.length === 0) return;
  const climb = whole.map((r) => r.end - r.at100);
  const held = whole.map((r) => r.canvases);
  console.log(
    `scrolling the 2,415-page text document ${Number.isFinite(pageLimit) ? `to page ${pageLimit}` : 'end to end'}, three views a step: ` +
      `+${f(median(climb))} MiB from page 100 to the end ` +
      `(runs ${spread(climb)}; budget 150), ${median(held)} canvases holding drawings 2 s after (runs ${spread(held)}); median of ${whole.length}`,
  );
}

await main();
