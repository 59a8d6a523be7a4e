// Page manager bench: every thumbnail of a 1,000-page document shown, against a bare pdf.js loop making
// the same drawings in the same web view (pdftoppm drawing the same pages as JPEG reported beside), with
// the longest gap between frames while the grid fills and lands (also on 2,000 pages) and the web
// process's peak memory; and the apply of a shuffled 2,000-page document against bare copyPagesInOrder,
// both in the same web view. Figures are printed, never asserted.
//
//   node bench/page-manager/run.mjs   (RUNS=n, default 3; needs Xvfb, WebKitWebDriver, the MiniBrowser of
//                                       WebKitGTK and pdftoppm)
// Beside them, the gap of a frame that changes only one page number in the dialog: what any frame that
// changes the dialog costs in this web view, whatever the page manager does.
// ONLY_OURS=n measures the page manager alone on n pages (1000 or 2000), printing each run's figures with
// every gap over 100 ms as start+length; SKIP_THUMBNAILS and SKIP_APPLY leave out either part.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { Builder } from 'selenium-webdriver';
import { freePort, portOpen } from '../lib/session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const work = mkdtempSync(path.join(os.tmpdir(), 'ostrel-pm-bench-'));
const out = path.join(work, 'site');
const runs = Number(process.env.RUNS ?? 3);
const browser = process.env.MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const list = (xs) => xs.map((x) => x.toFixed(0)).join(' ');

/** The viewer bench's document: 612 x 792 pt, a heading and 30 lines of text a page. */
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
  const r = spawnSync('npx', ['vite', 'build', '--config', 'bench/page-manager/vite.config.ts'], {
    cwd: root,
    env: { ...process.env, OSTREL_BENCH_OUT: out },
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

async function startBrowser() {
  let n = 600 + Math.floor(Math.random() * 300);
  while (existsSync(`/tmp/.X11-unix/X${n}`)) n++;
  const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  while (!existsSync(`/tmp/.X11-unix/X${n}`)) await sleep(50);
  const port = await freePort();
  const home = path.join(work, 'home');
  mkdirSync(home, { recursive: true });
  const driverProc = spawn('dbus-run-session', ['--', 'WebKitWebDriver', `--port=${port}`], {
    env: { ...process.env, DISPLAY: `:${n}`, HOME: home, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' },
    stdio: 'ignore',
    detached: true,
  });
  while (!(await portOpen(port))) await sleep(50);
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: browser, args: ['--automation'] } })
    .build();
  await driver.manage().setTimeouts({ script: 600000 });
  return {
    driver,
    async stop() {
      await driver.quit().catch(() => {});
      try { process.kill(-driverProc.pid, 'SIGTERM'); } catch { /* gone */ }
      xvfb.kill('SIGTERM');
    },
  };
}

/** Resident memory of this bench's web processes, in MiB (the page's heap and its canvases live there). */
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

async function load(driver, base) {
  await driver.get(`${base}/index.html`);
  await driver.wait(() => driver.executeScript('return !!window.ostrelBench'), 10000);
}

const call = (driver, script, ...args) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (${script})(...Array.from(arguments).slice(0, -1)).then(done, (e) => done('failed: ' + (e && e.message)));`,
    ...args,
  );

/** pdftoppm drawing every page as JPEG into a fresh folder; wall time in ms. */
function pdftoppm(file, args) {
  const dir = path.join(work, 'ppm');
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir);
  const started = performance.now();
  const r = spawnSync('pdftoppm', ['-jpeg', ...args, file, path.join(dir, 'p')]);
  if (r.status !== 0) throw new Error(`pdftoppm failed: ${r.stderr}`);
  return performance.now() - started;
}

/** One measurement in a fresh browser (so neither side inherits the other's warm caches or memory). */
async function inFreshBrowser(base, script, ...args) {
  const { driver, stop } = await startBrowser();
  try {
    await load(driver, base);
    await sleep(1000);
    const idle = webProcessRss();
    let peak = idle;
    const sampler = setInterval(() => (peak = Math.max(peak, webProcessRss())), 200);
    const r = await call(driver, script, ...args);
    clearInterval(sampler);
    peak = Math.max(peak, webProcessRss());
    if (typeof r !== 'object' || r === null) throw new Error(String(r));
    return { ...r, idle, peak };
  } finally {
    await stop();
  }
}

const ours = (base, pages) => inFreshBrowser(base, '(url, n) => window.ostrelBench.timeThumbnails(url, n)', `/doc${pages}.pdf`, pages);
const bare = (base, pages) => inFreshBrowser(base, '(url) => window.ostrelBench.timeBareThumbnails(url)', `/doc${pages}.pdf`);

async function thumbnails(base, doc1000) {
  const got = { ours: [], bare: [], ours2000: [], ppm150: [], ppmSame: [] };
  for (let i = 0; i < runs; i++) {
    if (process.env.ONLY_OURS) {
      got.ours.push(await ours(base, Number(process.env.ONLY_OURS)));
      console.log(JSON.stringify(got.ours.at(-1)));
      continue;
    }
    got.ppm150.push(pdftoppm(doc1000, ['-scale-to', '150']));
    // The page manager's size: scale 0.25 of 72 dpi.
    got.ppmSame.push(pdftoppm(doc1000, ['-r', '18']));
    // Alternating which goes first, so a change in the machine's load falls on both.
    for (const side of i % 2 ? ['bare', 'ours'] : ['ours', 'bare']) {
      got[side].push(side === 'ours' ? await ours(base, 1000) : await bare(base, 1000));
    }
    got.ours2000.push(await ours(base, 2000));
  }
  if (process.env.ONLY_OURS) return;
  const ms = (xs) => xs.map((x) => x.ms);
  const stretches = (xs) => `opening ${list(xs.map((x) => x.openGap))}, filling ${list(xs.map((x) => x.fillGap))}, landing ${list(xs.map((x) => x.landGap))}`;
  const gaps = (xs) => xs.map((x) => x.longestGap);
  const o = median(ms(got.ours));
  const b = median(ms(got.bare));
  const p150 = median(got.ppm150);
  const pSame = median(got.ppmSame);
  console.log(`thumbnails of 1,000 pages: page manager ${o.toFixed(0)} ms (runs ${list(ms(got.ours))}), bare pdf.js loop ${b.toFixed(0)} ms (runs ${list(ms(got.bare))}), ratio ${(o / b).toFixed(2)}`);
  console.log(`  longest gap between frames while the grid fills and lands: ${Math.max(...gaps(got.ours)).toFixed(0)} ms (runs ${list(gaps(got.ours))}; ${stretches(got.ours)}); bare loop ${list(gaps(got.bare))}`);
  console.log(`  a frame that changes one page number in the open dialog: ${list(got.ours.map((x) => x.floor))} ms (the least a changed frame costs here)`);
  console.log(`  pdftoppm -jpeg -scale-to 150: ${p150.toFixed(0)} ms (runs ${list(got.ppm150)}), ratio ${(o / p150).toFixed(2)}`);
  console.log(`  pdftoppm -jpeg -r 18 (153 x 198, the page manager's size): ${pSame.toFixed(0)} ms (runs ${list(got.ppmSame)}), ratio ${(o / pSame).toFixed(2)}`);
  const m = got.ours.map((x) => `${x.idle.toFixed(0)}/${x.peak.toFixed(0)}`).join(', ');
  console.log(`  web process idle/peak MiB per run: ${m}; highest peak ${Math.max(...got.ours.map((x) => x.peak)).toFixed(0)} MiB; bare loop's highest peak ${Math.max(...got.bare.map((x) => x.peak)).toFixed(0)} MiB`);
  console.log(`  (the dialog's first opening, on one page, before either: longest gap ${list(got.ours.map((x) => x.coldOpenGap))} ms; the bare loop warms pdf.js alike)`);
  const o2 = ms(got.ours2000);
  console.log(`thumbnails of 2,000 pages: page manager ${median(o2).toFixed(0)} ms (runs ${list(o2)}), longest gap between frames ${Math.max(...gaps(got.ours2000)).toFixed(0)} ms (runs ${list(gaps(got.ours2000))}; ${stretches(got.ours2000)}); a frame changing one page number ${list(got.ours2000.map((x) => x.floor))} ms`);
}

async function apply(base) {
  const { driver, stop } = await startBrowser();
  try {
    await load(driver, base);
    const times = { apply: [], bare: [] };
    // Warm-up of both, then alternating samples.
    for (const kind of ['bare', 'apply']) await call(driver, '(u, k) => window.ostrelBench.timeApply(u, k)', '/doc2000.pdf', kind);
    for (let i = 0; i < Math.max(5, runs * 2); i++) {
      for (const kind of i % 2 ? ['apply', 'bare'] : ['bare', 'apply']) {
        const ms = await call(driver, '(u, k) => window.ostrelBench.timeApply(u, k)', '/doc2000.pdf', kind);
        if (typeof ms !== 'number') throw new Error(String(ms));
        times[kind].push(ms);
      }
    }
    const a = median(times.apply);
    const b = median(times.bare);
    console.log(`apply of a shuffled 2,000-page document: ${a.toFixed(0)} ms against bare copyPagesInOrder ${b.toFixed(0)} ms, ratio ${(a / b).toFixed(2)}`);
    console.log(`  apply runs: ${list(times.apply)}; bare runs: ${list(times.bare)}`);
  } finally {
    await stop();
  }
}

async function main() {
  build();
  const doc1000 = path.join(out, 'doc1000.pdf');
  writeFileSync(doc1000, await makeDocument(1000));
  writeFileSync(path.join(out, 'doc2000.pdf'), await makeDocument(2000));
  writeFileSync(path.join(out, 'doc1.pdf'), await makeDocument(1));
  const only = Number(process.env.ONLY_OURS ?? 0);
  if (only && only !== 1000 && only !== 2000) writeFileSync(path.join(out, `doc${only}.pdf`), await makeDocument(only));
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  try {
    if (!process.env.SKIP_THUMBNAILS) await thumbnails(base, doc1000);
    if (!process.env.SKIP_APPLY) await apply(base);
  } finally {
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
