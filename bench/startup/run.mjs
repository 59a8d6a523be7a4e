// Start to first paint of the welcome screen, against a bare WebKitGTK window (the MiniBrowser)
// painting a tiny page, both launched by the same WebDriver set-up, alternating, median of RUNS.
// The clock starts just before the session request and stops at the page's first contentful paint.
// Then the part from the navigation to the first paint, split for both sides: the page's own timeline
// (navigation timing, Ostrel's marks, the first paint) lined up with the serving side's request times
// (Ostrel's asset handler writes them to OSTREL_ASSET_TIMES; the tiny page's server keeps its own).
//
//   node bench/startup/run.mjs     (RUNS=n, default 7; build first with scripts/setup.sh)
//   OSTREL_BASELINE=/path/to/an/older/ostrel adds that build to the same alternation, for a before/after.
import http from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { median, sleep, startDisplay, startSession } from '../lib/session.mjs';

const runs = Number(process.env.RUNS ?? 7);
const baseline = process.env.OSTREL_BASELINE;

const TINY = '<!doctype html><html><head><meta charset="utf-8"><title>tiny</title></head><body><p>Ostrel</p></body></html>';

// Requests the tiny page's server saw: [path, received, answered] in epoch ms.
let served = [];
const now = () => performance.timeOrigin + performance.now();

function serveTiny() {
  const server = http.createServer((req, res) => {
    const received = now();
    res.writeHead(200, { 'Content-Type': 'text/html' }).end(TINY);
    served.push([req.url, received, now()]);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Once there is a first contentful paint: the page's timeline, times in ms from the navigation's start.
const TIMELINE = `const p = performance.getEntriesByName('first-contentful-paint')[0];
  if (!p) return null;
  const n = performance.getEntriesByType('navigation')[0];
  const mark = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
  return { origin: performance.timeOrigin, paint: p.startTime, documentEnd: n ? n.responseEnd : null,
    interactive: n ? n.domInteractive : null, script: mark('ostrel:script'), modules: mark('ostrel:modules'),
    rendered: mark('ostrel:rendered') };`;

async function timeline(driver, ready) {
  const end = Date.now() + 30000;
  for (;;) {
    const at = await driver.executeScript(`if (!(${ready})) return null; ${TIMELINE}`).catch(() => null);
    if (at) return at;
    if (Date.now() > end) throw new Error('no first paint within 30 s');
    await sleep(20);
  }
}

// The asset handler's lines: "path received ready answered bytes", times in epoch µs.
function assetTimes(file) {
  let text = '';
  try {
    text = readFileSync(file, 'utf8');
  } catch {
    return [];
  }
  return text
    .trim()
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [p, received, ready, answered, bytes] = line.split(' ');
      return { path: p, received: received / 1000, ready: ready / 1000, answered: answered / 1000, bytes: Number(bytes) };
    });
}

/**
 * The split of navigation to first paint, in ms. Serving: from the navigation's start to the last asset of
 * the path answered (asked for before the entry script's modules have run, or for the tiny page all but
 * the icon; of which the decompression inside the handler); then parsing and
 * compiling the entry script up to its first line, running its modules, React's first render, and the
 * style, layout and painting up to the first paint. The tiny page has no script: after its document,
 * parsing up to interactive, then style, layout and paint.
 */
function split(t, requests) {
  const rel = (ms) => ms - t.origin;
  const pathEnd = t.modules ?? t.paint;
  const before = requests.filter((r) => rel(r.received) <= pathEnd && !r.path.startsWith('/favicon'));
  const servedEnd = Math.max(t.documentEnd ?? 0, ...before.map((r) => rel(r.answered)));
  const decompress = before.reduce((s, r) => s + (r.ready - r.received), 0);
  const s = { total: t.paint, document: t.documentEnd, served: servedEnd, decompress, requests: before.length };
  if (t.script != null && t.modules != null && t.rendered != null) {
    Object.assign(s, {
      parse: t.script - servedEnd,
      run: t.modules - t.script,
      render: t.rendered - t.modules,
      paint: t.paint - t.rendered,
    });
  } else {
    Object.assign(s, { parse: (t.interactive ?? servedEnd) - servedEnd, paint: t.paint - (t.interactive ?? servedEnd) });
  }
  return s;
}

async function once(display, kind, url) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-bench-assets-'));
  const file = path.join(dir, 'times');
  process.env.OSTREL_ASSET_TIMES = file;
  served = [];
  const s = await startSession(display, kind === 'baseline' ? 'ostrel' : kind, [], kind === 'baseline' ? baseline : undefined);
  try {
    if (kind === 'minibrowser') await s.driver.get(url);
    const ready = kind !== 'minibrowser' ? "document.querySelector('.welcome')" : "document.querySelector('p')";
    const t = await timeline(s.driver, ready);
    const requests =
      kind === 'minibrowser'
        ? served.map(([p, received, answered]) => ({ path: p, received, ready: answered, answered, bytes: TINY.length }))
        : assetTimes(file);
    return { total: t.origin + t.paint - s.requested, split: split(t, requests) };
  } finally {
    await s.end();
    delete process.env.OSTREL_ASSET_TIMES;
    rmSync(dir, { recursive: true, force: true });
  }
}

const ROWS = [
  ['document', 'document answered (from the navigation)'],
  ['served', 'every asset of the path answered'],
  ['decompress', '  of which decompressing in the handler'],
  ['requests', '  requests on the path (count)'],
  ['parse', 'parsing (up to the entry script\'s first line)'],
  ['run', 'running the entry script\'s modules'],
  ['render', 'React\'s first render'],
  ['paint', 'style, layout and first paint'],
  ['total', 'navigation to first paint'],
];

function printSplit(columns) {
  const names = Object.keys(columns);
  console.log(`  split of navigation to first paint, ms (medians): ${names.join(' | ')}`);
  for (const [key, label] of ROWS) {
    const cells = names.map((n) => {
      const xs = columns[n].map((s) => s[key]).filter((x) => x != null && Number.isFinite(x));
      return (xs.length ? median(xs).toFixed(key === 'decompress' ? 1 : 0) : '-').padStart(8);
    });
    console.log(`    ${label.padEnd(48)}${cells.join(' ')}`);
  }
}

const { display, stop } = await startDisplay();
const server = await serveTiny();
const url = `http://127.0.0.1:${server.address().port}/`;
try {
  const kinds = baseline ? ['minibrowser', 'ostrel', 'baseline'] : ['minibrowser', 'ostrel'];
  const t = { ostrel: [], minibrowser: [], baseline: [] };
  const splits = { ostrel: [], minibrowser: [], baseline: [] };
  // One of each first, not counted: the first launch pays for cold caches.
  await once(display, 'minibrowser', url);
  await once(display, 'ostrel', url);
  for (let i = 0; i < runs; i++) {
    for (const kind of kinds) {
      const { total, split: sp } = await once(display, kind, url);
      t[kind].push(total);
      splits[kind].push(sp);
    }
  }
  const o = median(t.ostrel);
  const m = median(t.minibrowser);
  const all = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
  console.log(`start to first paint of the welcome screen: Ostrel ${o.toFixed(0)} ms, bare MiniBrowser ${m.toFixed(0)} ms, ratio ${(o / m).toFixed(2)} (median of ${runs}; budget 1.1)`);
  console.log(`  Ostrel runs: ${all(t.ostrel)}; MiniBrowser runs: ${all(t.minibrowser)}`);
  const columns = { Ostrel: splits.ostrel, MiniBrowser: splits.minibrowser };
  if (baseline) {
    const b = median(t.baseline);
    console.log(`  baseline ${baseline}: ${b.toFixed(0)} ms, ratio ${(b / m).toFixed(2)}; runs ${all(t.baseline)}`);
    columns.baseline = splits.baseline;
  }
  printSplit(columns);
} finally {
  server.close();
  stop();
}
