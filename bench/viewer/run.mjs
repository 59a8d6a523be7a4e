// Viewer bench: first page drawn after opening a 1,000-page document, against bare pdf.js drawing
// the same page in the same web view; the 2,415-page text document opened from outside in Ostrel's
// real window (a second launch, as from a file manager) to page 1 drawn, against a bare pdf.js page
// in a bare web view reading the same file; and the web process's memory while scrolling the 1,000
// pages end to end. Figures are printed, never asserted.
//
//   node bench/viewer/run.mjs            (RUNS=n, OUTSIDE_RUNS=n, SKIP_FIRST=1, SKIP_OUTSIDE=1, SKIP_MEMORY=1, COMPOSITING=1;
//                                         needs Xvfb, WebKitWebDriver, the MiniBrowser of WebKitGTK and, for the
//                                         figure from outside, the build of scripts/setup.sh)
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { Builder } from 'selenium-webdriver';
import { benchFixtures } from '../fixtures/make.mjs';
import { PAGE_FACTS } from '../lib/pageFacts.mjs';
import { freePort, ostrelPainting, portOpen, secondLaunch, startDisplay, startSession, until } from '../lib/session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const work = mkdtempSync(path.join(os.tmpdir(), 'ostrel-viewer-bench-'));
const out = path.join(work, 'site');
const runs = Number(process.env.RUNS ?? 15);
// Each run of the figure from outside starts a fresh window a side, some seconds each.
const outsideRuns = Math.max(1, Number(process.env.OUTSIDE_RUNS ?? 7));
const fixturesDir = path.join(process.env.OSTREL_BUILD_DIR ?? path.join(root, 'build'), 'bench-fixtures');
const browser = process.env.MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function makeDocument(pages) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) {
    const page = doc.addPage([612, 792]);
    page.drawText(`Page ${i}`, { x: 72, y: 720, size: 28, font });
    for (let line = 0; line < 30; line++) {
      page.drawText(`Line ${line + 1} of page ${i}: the quick brown fox jumps over the lazy dog.`, {
        x: 72,
        y: 680 - line * 20,
        size: 11,
        font,
      });
    }
  }
  return doc.save();
}

function build() {
  const r = spawnSync('npx', ['vite', 'build', '--config', 'bench/viewer/vite.config.ts'], {
    cwd: root,
    env: { ...process.env, OSTREL_BENCH_OUT: out, VITE_CONFIG_NATIVE_IGNORE_WARNING: 'true' },
    stdio: 'inherit',
  });
  if (r.status !== 0) throw new Error('bench build failed');
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.pdf': 'application/pdf' };

function serve() {
  const server = http.createServer((req, res) => {
    const file = path.join(out, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(out) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Both pages run in one web view set up as Ostrel sets up its own: on a machine without a GPU render
// node it paints without compositing (framework/gtk/window.cpp), where compositing would run on
// software GL. COMPOSITING=1 keeps WebKit's default instead.
const hasRenderNode = (() => {
  try {
    return readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  } catch {
    return false;
  }
})();
const compositing = hasRenderNode || process.env.COMPOSITING === '1';

async function startBrowser() {
  let n = 300 + Math.floor(Math.random() * 300);
  while (existsSync(`/tmp/.X11-unix/X${n}`)) n++;
  const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  while (!existsSync(`/tmp/.X11-unix/X${n}`)) await sleep(50);
  const port = await freePort();
  const home = path.join(work, 'home');
  mkdirSync(home, { recursive: true });
  const driverProc = spawn('dbus-run-session', ['--', 'WebKitWebDriver', `--port=${port}`], {
    env: {
      ...process.env,
      DISPLAY: `:${n}`,
      HOME: home,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      ...(compositing ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }),
    },
    stdio: 'ignore',
    detached: true,
  });
  while (!(await portOpen(port))) await sleep(50);
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: browser, args: ['--automation'] } })
    .build();
  return {
    driver,
    async stop() {
      await driver.quit().catch(() => {});
      try { process.kill(-driverProc.pid, 'SIGTERM'); } catch { /* gone */ }
      xvfb.kill('SIGTERM');
    },
  };
}

/** Resident memory of the web processes, in MiB (the page's heap and its canvases live there). */
function webProcessRss() {
  let kb = 0;
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      if (!/^Name:\s+WebKitWebProces/m.test(status)) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').includes(work)) continue;
      kb += Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0);
    } catch { /* gone meanwhile */ }
  }
  return kb / 1024;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function load(driver, base, page) {
  await driver.get(`${base}/${page}`);
  await driver.wait(() => driver.executeScript('return !!window.ostrelBench'), 10000);
}

async function firstPage(base) {
  const { driver, stop } = await startBrowser();
  try {
    const timings = { viewer: [], bare: [] };
    for (let i = 0; i < runs; i++) {
      // Each side goes first every other time: a page loaded after the other's run meets what that run
      // left for the web process to tear down.
      for (const kind of i % 2 === 0 ? ['bare', 'viewer'] : ['viewer', 'bare']) {
        await load(driver, base, `${kind}.html`);
        const ms = await driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           window.ostrelBench.timeFirstPage('/doc1000.pdf').then(done, (e) => done('failed: ' + (e && e.message)));`,
        );
        if (typeof ms !== 'number') throw new Error(`${kind}: ${ms}`);
        timings[kind].push(ms);
      }
    }
    const v = median(timings.viewer);
    const b = median(timings.bare);
    const all = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
    console.log(
      `first page of 1,000: viewer ${v.toFixed(0)} ms, bare pdf.js ${b.toFixed(0)} ms, ratio ${(v / b).toFixed(2)} (median of ${runs}; ` +
        `${compositing ? 'compositing' : 'no compositing, as Ostrel without a GPU'}; load average ${os.loadavg()[0].toFixed(1)})`,
    );
    // Each viewer run against the bare run of the same round, in the same conditions.
    const ratios = timings.viewer.map((x, i) => x / timings.bare[i]);
    const spread = (xs, d) => `${Math.min(...xs).toFixed(d)}–${Math.max(...xs).toFixed(d)}`;
    console.log(
      `  spread: viewer ${spread(timings.viewer, 0)} ms, bare ${spread(timings.bare, 0)} ms, run by run ratio ${spread(ratios, 2)} (median ${median(ratios).toFixed(2)}; budget 1.1)`,
    );
    console.log(`  viewer runs: ${all(timings.viewer)}; bare runs: ${all(timings.bare)}`);
  } finally {
    await stop();
  }
}

async function scrollMemory(base) {
  const { driver, stop } = await startBrowser();
  try {
    await load(driver, base, 'viewer.html');
    await sleep(1000);
    const baseline = webProcessRss();
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; window.ostrelBench.open('/doc1000.pdf').then(done);`);
    await driver.wait(() => driver.executeScript('return document.querySelectorAll(".viewer-page").length === 1000'), 30000);
    await sleep(2000);
    const opened = webProcessRss();
    let peak = opened;
    let reached = 0;
    let failure = null;
    // Resident memory every hundred pages: a drawing kept per page shows as a steady climb.
    const trace = [];
    // Sampled while the steps run, so a short-lived peak between two steps still counts.
    const sampler = setInterval(() => (peak = Math.max(peak, webProcessRss())), 200);
    const started = Date.now();
    // Two pages a step: the view plus one view height either side covers every page on the way.
    try {
      for (let page = 1; page <= 1000; page += 2) {
        await driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           const viewer = document.querySelector('.viewer');
           const box = document.querySelector('.viewer-page[data-page-number="' + arguments[0] + '"]');
           viewer.scrollTop = box.offsetTop;
           const end = performance.now() + 3000;
           const wait = () => (box.dataset.renderedKey || performance.now() > end ? done() : setTimeout(wait, 20));
           wait();`,
          page,
        );
        reached = page;
        if (page % 100 === 99) trace.push(webProcessRss());
      }
    } catch (e) {
      // A web process that runs out of memory ends the session; the peak up to there is the figure.
      failure = e;
    } finally {
      clearInterval(sampler);
    }
    peak = Math.max(peak, webProcessRss());
    const seconds = ((Date.now() - started) / 1000).toFixed(0);
    if (failure) {
      console.log(
        `memory, scrolling 1,000 pages end to end: web process ${baseline.toFixed(0)} MiB idle, ${opened.toFixed(0)} MiB opened, ` +
          `peak ${peak.toFixed(0)} MiB before the page stopped answering at page ${reached + 2} (${failure.message}); ${seconds} s` +
          `\n  every 100 pages: ${trace.map((x) => x.toFixed(0)).join(' ')} MiB`,
      );
      return;
    }
    // Canvases left with a backing store: a page far from the view should have given its drawing back.
    const canvases = await driver.executeScript(
      'return Array.from(document.querySelectorAll(".viewer-page canvas")).filter((c) => c.width * c.height > 0).length',
    );
    console.log(
      `memory, scrolling 1,000 pages end to end: web process ${baseline.toFixed(0)} MiB idle, ${opened.toFixed(0)} MiB opened, ` +
        `peak ${peak.toFixed(0)} MiB, ${webProcessRss().toFixed(0)} MiB at the end; ${canvases} canvases holding drawings; ${seconds} s` +
        `\n  every 100 pages: ${trace.map((x) => x.toFixed(0)).join(' ')} MiB`,
    );
  } finally {
    await stop();
  }
}

/**
 * For executeAsyncScript: answers the time in ms from `arguments[0]` (an epoch time) to the first
 * animation frame in which page 1 shows drawn with its text layer done (its drawing key set).
 */
const PAGE_ONE_OUT = `${PAGE_FACTS}
  const done = arguments[arguments.length - 1];
  const start = arguments[0];
  const frame = () => {
    const page = document.querySelector('[data-page-number="1"][data-rendered-key]');
    if (page && isDrawn(page)) done(Date.now() - start);
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

/** Ostrel: a fresh window at its welcome screen, then a second launch hands it the file. */
async function ostrelFromOutside(display, file) {
  const s = await startSession(display, 'ostrel');
  try {
    await until(s.driver, "return document.querySelector('.welcome')", 'the welcome screen');
    await sleep(1000);
    const launched = Date.now();
    const drawn = s.driver.executeAsyncScript(PAGE_ONE_OUT, launched);
    await secondLaunch(s.env, file);
    const handedOver = Date.now() - launched;
    return { ms: await drawn, handedOver };
  } finally {
    await s.end();
  }
}

/** Bare pdf.js: a fresh bare web view painting as Ostrel paints, then the page reads the file and draws page 1. */
async function bareFromOutside(display, base) {
  const s = await startSession(display, 'minibrowser', [], undefined, ostrelPainting());
  try {
    await s.driver.get(`${base}/bare.html`);
    await until(s.driver, 'return !!window.ostrelBench', 'the bare page');
    await sleep(1000);
    const ms = await s.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const start = Date.now();
       window.ostrelBench.openAndDraw('/text.pdf').then(
         () => requestAnimationFrame(() => done(Date.now() - start)),
         (e) => done('failed: ' + e),
       );`,
    );
    if (typeof ms !== 'number') throw new Error(`bare: ${ms}`);
    return { ms };
  } finally {
    await s.end();
  }
}

async function fromOutside(base, text) {
  const { display, stop } = await startDisplay();
  const timings = { ostrel: [], bare: [], handedOver: [] };
  try {
    for (let i = 0; i < outsideRuns; i++) {
      for (const kind of i % 2 === 0 ? ['bare', 'ostrel'] : ['ostrel', 'bare']) {
        const r = kind === 'bare' ? await bareFromOutside(display, base) : await ostrelFromOutside(display, text);
        timings[kind].push(r.ms);
        if (r.handedOver !== undefined) timings.handedOver.push(r.handedOver);
      }
    }
  } finally {
    stop();
  }
  const o = median(timings.ostrel);
  const b = median(timings.bare);
  const ratios = timings.ostrel.map((x, i) => x / timings.bare[i]);
  const spread = (xs, d) => `${Math.min(...xs).toFixed(d)}–${Math.max(...xs).toFixed(d)}`;
  console.log(
    `open from outside, the 2,415-page text document to page 1 drawn: Ostrel ${o.toFixed(0)} ms, bare pdf.js ${b.toFixed(0)} ms, ` +
      `ratio ${(o / b).toFixed(2)} (budget 1.2; median of ${outsideRuns}; load average ${os.loadavg()[0].toFixed(1)})`,
  );
  console.log(
    `  spread: Ostrel ${spread(timings.ostrel, 0)} ms (the second launch handing over in ${median(timings.handedOver).toFixed(0)} ms), ` +
      `bare ${spread(timings.bare, 0)} ms, run by run ratio ${spread(ratios, 2)} (median ${median(ratios).toFixed(2)})`,
  );
}

async function main() {
  build();
  writeFileSync(path.join(out, 'doc1000.pdf'), await makeDocument(1000));
  // The bare page reads the text document from the bench's server, Ostrel from its path.
  const text = process.env.SKIP_OUTSIDE ? null : (await benchFixtures(fixturesDir, { textOnly: true })).text;
  if (text) copyFileSync(text, path.join(out, 'text.pdf'));
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  try {
    if (!process.env.SKIP_FIRST) await firstPage(base);
    if (text) await fromOutside(base, text);
    if (!process.env.SKIP_MEMORY) await scrollMemory(base);
  } finally {
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
