// Memory of a document open with page 1 drawn, Ostrel against a bare pdf.js page on the same bytes, and
// memory while Ostrel scrolls a long document end to end. Both sides are measured in one run, each
// over its own idle window: the web processes' resident memory (page heap, canvases, pdf.js's worker).
//
//   node bench/memory/run.mjs     (build first with scripts/setup.sh; fixtures are generated once into
//                                  $OSTREL_BUILD_DIR/bench-fixtures; SKIP_SCROLL=1 leaves out the scroll,
//                                  ONLY=scans or ONLY=text measures one document; PARTS=1 adds the viewer page
//                                  in the bare web view with and without thumbnails, to tell the shares apart;
//                                  RUNS=n, default 3, alternates the two sides and prints the median ratio)
//
// Ostrel opens each document as a user would: a second launch hands the path to the running window,
// which reads the bytes through the host and shows them with the viewer and the thumbnail column.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { benchFixtures } from '../fixtures/make.mjs';
import { ROOT, SCROLL_STEP, hostRss, median, secondLaunch, sleep, startDisplay, startSession, until, webProcessRss } from '../lib/session.mjs';

const SETTLE_MS = 4000;
// One opening of each side reads a few MiB either way from where the collectors happen to be, which
// is as much as the margin of a ratio near its budget: the row is the median of several, alternating.
const RUNS = Math.max(1, Number(process.env.RUNS ?? 3));
const fixturesDir = path.join(process.env.OSTREL_BUILD_DIR ?? path.join(ROOT, 'build'), 'bench-fixtures');
const work = mkdtempSync(path.join(os.tmpdir(), 'ostrel-memory-bench-'));
const site = path.join(work, 'site');

function buildBarePage() {
  const r = spawnSync('npx', ['vite', 'build', '--config', 'bench/viewer/vite.config.ts'], {
    cwd: ROOT,
    env: { ...process.env, OSTREL_BENCH_OUT: site },
    stdio: 'inherit',
  });
  if (r.status !== 0) throw new Error('bench build failed');
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css' };

function serve(fixtures) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = name.startsWith('/fixtures/') ? fixtures[name.slice('/fixtures/'.length)] : path.join(site, name);
    if (!file || !file.startsWith(file.startsWith(site) ? site : fixturesDir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/** Samples `rss` every 200 ms while `work` runs; answers [work's value, peak]. */
async function withPeak(rss, work) {
  let peak = rss();
  const timer = setInterval(() => (peak = Math.max(peak, rss())), 200);
  try {
    const v = await work();
    return [v, Math.max(peak, rss())];
  } finally {
    clearInterval(timer);
  }
}

const PAGE_ONE_DRAWN = "return document.querySelector('.viewer-page[data-page-number=\"1\"]')?.dataset.renderedKey";

async function bareOpen(display, base, name) {
  const s = await startSession(display, 'minibrowser');
  try {
    await s.driver.get(`${base}/bare.html`);
    await until(s.driver, 'return !!window.ostrelBench', 'the bare page');
    await sleep(2000);
    const idle = webProcessRss(s.base);
    const [, peak] = await withPeak(
      () => webProcessRss(s.base),
      async () => {
        await s.driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           window.ostrelBench.openAndDraw(arguments[0]).then(done, (e) => done('failed: ' + e));`,
          `/fixtures/${name}`,
        );
        await sleep(SETTLE_MS);
      },
    );
    return { idle, opened: webProcessRss(s.base), peak };
  } finally {
    await s.end();
  }
}

/** The viewer alone in the bare web view, opening the fetched bytes as a tab: no host, no byte transport. */
async function viewerOpen(display, base, name, thumbnails) {
  const s = await startSession(display, 'minibrowser');
  try {
    await s.driver.get(`${base}/viewer.html${thumbnails ? '' : '?thumbnails=0'}`);
    await until(s.driver, 'return !!window.ostrelBench', 'the viewer page');
    await sleep(2000);
    const idle = webProcessRss(s.base);
    const [, peak] = await withPeak(
      () => webProcessRss(s.base),
      async () => {
        await s.driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1]; window.ostrelBench.open(arguments[0]).then(done);`,
          `/fixtures/${name}`,
        );
        await until(s.driver, PAGE_ONE_DRAWN, 'page 1 drawn');
        await sleep(SETTLE_MS);
      },
    );
    return { idle, opened: webProcessRss(s.base), peak };
  } finally {
    await s.end();
  }
}

async function ostrelOpen(display, file, scroll) {
  const s = await startSession(display, 'ostrel');
  try {
    await until(s.driver, "return document.querySelector('.welcome')", 'the welcome screen');
    await sleep(2000);
    const idle = webProcessRss(s.base);
    const hostIdle = hostRss(s.base);
    let hostPeak = hostIdle;
    const [, peak] = await withPeak(
      () => {
        hostPeak = Math.max(hostPeak, hostRss(s.base));
        return webProcessRss(s.base);
      },
      async () => {
        await secondLaunch(s.env, file);
        await until(s.driver, PAGE_ONE_DRAWN, 'page 1 drawn');
        await sleep(SETTLE_MS);
      },
    );
    const result = { idle, opened: webProcessRss(s.base), peak, hostIdle, host: hostRss(s.base), hostPeak };
    if (scroll) result.scroll = await scrollToEnd(s);
    return result;
  } finally {
    await s.end();
  }
}

/** Scrolls the viewer three view heights a step, each step waiting until the page at the top is drawn. */
async function scrollToEnd(s) {
  const { driver } = s;
  const count = await until(driver, "return document.querySelectorAll('.viewer-page').length > 12 && document.querySelectorAll('.viewer-page').length", 'all page boxes');
  let page = 1;
  let at100 = null;
  let peak = webProcessRss(s.base);
  const started = Date.now();
  const sampler = setInterval(() => (peak = Math.max(peak, webProcessRss(s.base))), 200);
  try {
    while (page < count) {
      page = await driver.executeAsyncScript(SCROLL_STEP);
      if (at100 === null && page >= 100) at100 = webProcessRss(s.base);
      if (page === 0) break;
      const atEnd = await driver.executeScript('const v = document.querySelector(".viewer"); return v.scrollTop + v.clientHeight >= v.scrollHeight - 2;');
      if (atEnd) break;
    }
  } finally {
    clearInterval(sampler);
  }
  const seconds = (Date.now() - started) / 1000;
  const end = webProcessRss(s.base);
  await sleep(2000);
  const canvases = await driver.executeScript(
    'return Array.from(document.querySelectorAll(".viewer-page canvas")).filter((c) => c.width * c.height > 0).length',
  );
  return { count, at100, end, after: webProcessRss(s.base), peak, canvases, seconds, reached: page };
}

const f = (x) => x.toFixed(0);

async function main() {
  const fixtures = await benchFixtures(fixturesDir);
  buildBarePage();
  const server = await serve({ 'scans.pdf': fixtures.scans, 'text.pdf': fixtures.text });
  const base = `http://127.0.0.1:${server.address().port}`;
  const { display, stop } = await startDisplay();
  try {
    for (const [name, label] of [
      ['scans.pdf', 'a 100 MB image-heavy PDF (105 pages of 300 DPI scans)'],
      ['text.pdf', 'a 2,415-page text PDF'],
    ].filter(([name]) => !process.env.ONLY || name.startsWith(process.env.ONLY))) {
      const runs = [];
      for (let i = 0; i < RUNS; i++) {
        // The scroll, when asked for, follows the first opening only.
        const scroll = i === 0 && name === 'text.pdf' && !process.env.SKIP_SCROLL;
        const bare = await bareOpen(display, base, name);
        const app = await ostrelOpen(display, name === 'scans.pdf' ? fixtures.scans : fixtures.text, scroll);
        runs.push({ bare, app, ratio: (app.opened - app.idle) / (bare.opened - bare.idle) });
      }
      // The run whose ratio is the median stands for the row; every run's ratio is given beside it.
      const ratios = runs.map((r) => r.ratio);
      const { bare, app } = runs.find((r) => r.ratio === median(ratios));
      const scrolled = runs[0].app.scroll;
      // Where the difference comes from: the viewer page in the bare web view, with and without thumbnails.
      const parts = process.env.PARTS
        ? { viewer: await viewerOpen(display, base, name, true), alone: await viewerOpen(display, base, name, false) }
        : null;
      const bareDelta = bare.opened - bare.idle;
      const appDelta = app.opened - app.idle;
      // The tab keeps the bytes whole for the tools while pdf.js's worker holds its own copy; the bare
      // page hands its only copy to the worker. That share is the tab's by design, so it is shown apart.
      const tabCopy = statSync(name === 'scans.pdf' ? fixtures.scans : fixtures.text).size / 2 ** 20;
      console.log(
        `memory, ${label} open with page 1 drawn: Ostrel +${f(appDelta)} MiB, bare pdf.js +${f(bareDelta)} MiB, ratio ${(appDelta / bareDelta).toFixed(2)} (budget 1.2)` +
          (RUNS > 1 ? `; median of ${RUNS} runs: ${ratios.map((x) => x.toFixed(2)).join(' ')}` : ''),
      );
      console.log(
        `  of which the tab's own copy of the bytes ${f(tabCopy)} MiB; without it ${((appDelta - tabCopy) / bareDelta).toFixed(2)}`,
      );
      console.log(
        `  web process idle/opened/peak: Ostrel ${f(app.idle)}/${f(app.opened)}/${f(app.peak)} MiB, bare ${f(bare.idle)}/${f(bare.opened)}/${f(bare.peak)} MiB;` +
          ` Ostrel host ${f(app.hostIdle)}/${f(app.host)}/${f(app.hostPeak)} MiB`,
      );
      if (parts) {
        const d = (r) => `+${f(r.opened - r.idle)} MiB (peak +${f(r.peak - r.idle)})`;
        console.log(`  the viewer page without host or transport: with thumbnails ${d(parts.viewer)}, without ${d(parts.alone)}; bare ${d(bare)}; Ostrel ${d(app)}`);
      }
      if (scrolled) {
        const r = scrolled;
        console.log(
          `memory, scrolling it end to end three views a step: +${f(r.end - r.at100)} MiB from page 100 to the end (budget 150); ` +
            `${r.canvases} canvases holding drawings 2 s after; ${f(r.seconds)} s`,
        );
        console.log(`  web process at page 100 ${f(r.at100)} MiB, at the end ${f(r.end)} MiB, 2 s after ${f(r.after)} MiB, peak ${f(r.peak)} MiB; reached page ${r.reached} of ${r.count}`);
      }
    }
  } finally {
    stop();
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
