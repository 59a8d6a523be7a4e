// Frames while the reader scrolls the 2,415-page text document, Ostrel against pdf.js's own viewer
// component (PDFViewer) in the same web view set-up, pages the same size on screen: the scroll
// container moved at a steady speed from one animation frame to the next, and the mouse wheel.
// Figures are printed, never asserted; each row is a fresh window on each side.
//
//   node bench/frames/run.mjs     (build first with scripts/setup.sh; RUNS=n, default 1, gives medians;
//                                  ROWS=500,2000,rest,wheel picks rows; DURATION=n s, default 20, the
//                                  length of each scroll; COMPOSITING=1 keeps WebKit's default painting)
//
// What the per-frame check relies on is in README.md: DOM facts only, so that it holds for both viewers.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { benchFixtures } from '../fixtures/make.mjs';
import { ROOT, median, ostrelPainting, secondLaunch, sleep, startDisplay, startSession, until, webProcessRss } from '../lib/session.mjs';
import { PAGE_FACTS } from '../lib/pageFacts.mjs';

const RUNS = Math.max(1, Number(process.env.RUNS ?? 1));
const SECONDS = Number(process.env.DURATION ?? 20);
/** pdf.js's scale 1 is 96 CSS px an inch; Ostrel's zoom 1 is a CSS px a point: 0.75 draws both alike. */
const PDFJS_SCALE = 0.75;
/** Wheel notches a second, each a separate button press as a mouse wheel sends them. */
const WHEEL_RATE = 20;
const ALL_ROWS = [
  { id: '500', label: '500 px/s', speed: 500, rest: 2000 },
  { id: '2000', label: '2,000 px/s', speed: 2000, rest: 2000 },
  { id: 'rest', label: '2,000 px/s after 20 s at rest', speed: 2000, rest: 20000 },
  { id: 'wheel', label: `wheel, ${WHEEL_RATE} notches a second`, wheel: true, rest: 2000 },
];
const wanted = process.env.ROWS?.split(',');
const ROWS = ALL_ROWS.filter((r) => !wanted || wanted.includes(r.id));

const fixturesDir = path.join(process.env.OSTREL_BUILD_DIR ?? path.join(ROOT, 'build'), 'bench-fixtures');
const work = mkdtempSync(path.join(os.tmpdir(), 'ostrel-frames-bench-'));
const site = path.join(work, 'site');

function build() {
  const r = spawnSync('npx', ['vite', 'build', '--config', 'bench/frames/vite.config.ts'], {
    cwd: ROOT,
    env: { ...process.env, OSTREL_BENCH_OUT: site },
    stdio: 'inherit',
  });
  if (r.status !== 0) throw new Error('bench build failed');
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.pdf': 'application/pdf' };

function serve(text) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = name === '/text.pdf' ? text : path.join(site, name);
    if ((file !== text && !file.startsWith(site)) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/** Page 1 drawn and every page laid out in the scroll container: answers the container's size. */
const ready = (count) => `${PAGE_FACTS}
  const one = [...document.querySelectorAll('[data-page-number="1"]')].some(isDrawn);
  const view = one && scroller();
  return view && view.querySelectorAll('[data-page-number]').length >= ${count} && [view.clientWidth, view.clientHeight];`;

/**
 * The measurement, for executeAsyncScript: for `ms`, every animation frame moves the scroll container
 * by `speed` px/s times the time since the frame before (none for the wheel, which the driver sends),
 * then looks whether the page now at the container's centre has its canvas drawn.
 */
const MEASURE = `${PAGE_FACTS}
  const [speed, ms] = arguments;
  const done = arguments[arguments.length - 1];
  const view = scroller();
  const startTop = view.scrollTop;
  let position = startTop;
  let first = null;
  let last = null;
  const gaps = [];
  let frames = 0;
  let undrawn = 0;
  const frame = (t) => {
    if (first === null) first = t;
    else gaps.push(t - last);
    if (speed > 0 && last !== null) {
      // A fractional position kept here: scrollTop may round each small step away.
      position += (speed * (t - last)) / 1000;
      view.scrollTop = position;
    }
    last = t;
    frames++;
    const page = pageAtCentre(view);
    if (!page || !isDrawn(page)) undrawn++;
    if (t - first < ms) requestAnimationFrame(frame);
    else {
      gaps.sort((a, b) => a - b);
      done({
        frames,
        p95: gaps[Math.floor(gaps.length * 0.95)] ?? 0,
        longest: gaps[gaps.length - 1] ?? 0,
        undrawn: undrawn / frames,
        pxPerSecond: ((view.scrollTop - startTop) * 1000) / (t - first),
        page: page ? Number(page.dataset.pageNumber) : 0,
      });
    }
  };
  requestAnimationFrame(frame);`;

function xdotool(env, args) {
  return new Promise((resolve, reject) => {
    const p = spawn('xdotool', args, { env, stdio: 'ignore' });
    p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xdotool ${args.join(' ')} exited with ${code}`))));
  });
}

/** Puts the X pointer over the centre of the scroll container: the offset of the page on screen comes from a pointer move. */
async function pointerToCentre(driver, env) {
  await driver.executeScript(`window.ostrelBenchPointer = null;
    addEventListener('mousemove', (e) => (window.ostrelBenchPointer = [e.screenX - e.clientX, e.screenY - e.clientY]), { once: true });`);
  await xdotool(env, ['mousemove', '300', '300']);
  await xdotool(env, ['mousemove', '301', '301']);
  const [dx, dy] = await until(driver, 'return window.ostrelBenchPointer', 'a pointer move in the page', 10000);
  const [x, y] = await driver.executeScript(`${PAGE_FACTS}
    const r = scroller().getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`);
  await xdotool(env, ['mousemove', String(Math.round(x + dx)), String(Math.round(y + dy))]);
}

async function measure(s, row) {
  const ms = SECONDS * 1000;
  if (!row.wheel) return s.driver.executeAsyncScript(MEASURE, row.speed, ms);
  await pointerToCentre(s.driver, s.env);
  const result = s.driver.executeAsyncScript(MEASURE, 0, ms);
  // Each notch a press and release of button 5, as a mouse wheel sends them.
  const notches = xdotool(s.env, ['click', '--repeat', String(Math.round(SECONDS * WHEEL_RATE)), '--delay', String(Math.round(1000 / WHEEL_RATE)), '5']);
  const [r] = await Promise.all([result, notches]);
  return r;
}

/** Once the document is opening: the row's rest, the scroll, and the memory over the idle window before and after. */
async function opened(s, count, row, idle) {
  const view = await until(s.driver, ready(count), 'page 1 drawn and every page', 120000);
  await sleep(row.rest);
  const open = webProcessRss(s.base) - idle;
  const r = await measure(s, row);
  return { ...r, view, open, after: webProcessRss(s.base) - idle };
}

/** One row on Ostrel's side, in its real window, the document handed over by a second launch. */
async function ostrelRow(display, text, count, row) {
  const s = await startSession(display, 'ostrel');
  try {
    await until(s.driver, "return document.querySelector('.welcome')", 'the welcome screen');
    await sleep(2000);
    const idle = webProcessRss(s.base);
    await secondLaunch(s.env, text);
    return await opened(s, count, row, idle);
  } finally {
    await s.end();
  }
}

/** One row on pdf.js's side: its viewer component in a bare MiniBrowser page, the view as large as Ostrel's. */
async function pdfjsRow(display, base, count, row, [width, height]) {
  const s = await startSession(display, 'minibrowser', [], undefined, ostrelPainting());
  try {
    await s.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 }).catch(() => {});
    await s.driver.get(`${base}/pdfjs.html`);
    await until(s.driver, 'return !!window.ostrelBench', 'the pdf.js viewer page');
    await sleep(2000);
    const idle = webProcessRss(s.base);
    await s.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.ostrelBench.open('/text.pdf', arguments[0], arguments[1], arguments[2]).then(done, (e) => done('failed: ' + e));`,
      width,
      height,
      PDFJS_SCALE,
    );
    return await opened(s, count, row, idle);
  } finally {
    await s.end();
  }
}

const f0 = (x) => (Number.isFinite(x) ? x.toFixed(0) : '–');
const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}×` : '–');
const pct = (x) => `${(x * 100).toFixed(0)} %`;

function printRow(row, ours, theirs) {
  const m = (side, k) => median(side.map((r) => r[k]));
  const [o, t] = [ours, theirs].map((side) => Object.fromEntries(['frames', 'p95', 'longest', 'undrawn', 'open', 'after', 'pxPerSecond'].map((k) => [k, m(side, k)])));
  const of = RUNS > 1 ? `, median of ${RUNS}` : '';
  console.log(
    `${row.label} for ${SECONDS} s (Ostrel / pdf.js viewer${of}; load ${os.loadavg()[0].toFixed(1)}):\n` +
      `  frames painted ${f0(o.frames)} / ${f0(t.frames)}, ${ratio(o.frames, t.frames)} (budget ≥ 1.0)\n` +
      `  95th percentile of the gap between frames ${f0(o.p95)} / ${f0(t.p95)} ms, ${ratio(o.p95, t.p95)} (budget ≤ 1.0); longest ${f0(o.longest)} / ${f0(t.longest)} ms, ${ratio(o.longest, t.longest)}\n` +
      `  frames with the page at the view's centre undrawn ${pct(o.undrawn)} / ${pct(t.undrawn)}, ${((o.undrawn - t.undrawn) * 100).toFixed(0)} points (budget ≤ +2)\n` +
      `  memory over the idle window, open ${f0(o.open)} / ${f0(t.open)} MiB, ${ratio(o.open, t.open)}; after the scroll ${f0(o.after)} / ${f0(t.after)} MiB, ${ratio(o.after, t.after)}\n` +
      `  scrolled ${f0(o.pxPerSecond)} / ${f0(t.pxPerSecond)} px/s, to page ${ours.map((r) => r.page).join(' ')} / ${theirs.map((r) => r.page).join(' ')}`,
  );
}

async function main() {
  build();
  const { text } = await benchFixtures(fixturesDir, { textOnly: true });
  const count = 2415;
  const server = await serve(text);
  const base = `http://127.0.0.1:${server.address().port}`;
  const { display, stop } = await startDisplay();
  try {
    for (const row of ROWS) {
      const ours = [];
      const theirs = [];
      for (let i = 0; i < RUNS; i++) {
        // Ostrel goes first: its view's size is the size of pdf.js's scroll container.
        const o = await ostrelRow(display, text, count, row);
        ours.push(o);
        theirs.push(await pdfjsRow(display, base, count, row, o.view));
      }
      printRow(row, ours, theirs);
    }
  } finally {
    stop();
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
