// Start to first paint of the welcome screen, against a bare WebKitGTK window (the MiniBrowser)
// painting a tiny page, both launched by the same WebDriver set-up, alternating, median of RUNS.
// The clock starts just before the session request and stops at the page's first contentful paint.
//
//   node bench/startup/run.mjs     (RUNS=n, default 7; build first with scripts/setup.sh)
//   OSTREL_BASELINE=/path/to/an/older/ostrel adds that build to the same alternation, for a before/after.
import http from 'node:http';
import { median, sleep, startDisplay, startSession } from '../lib/session.mjs';

const runs = Number(process.env.RUNS ?? 7);
const baseline = process.env.OSTREL_BASELINE;

const TINY = '<!doctype html><html><head><meta charset="utf-8"><title>tiny</title></head><body><p>Ostrel</p></body></html>';

function serveTiny() {
  const server = http.createServer((_req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end(TINY));
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Epoch time of the first contentful paint, once there is one.
const FIRST_PAINT = `const p = performance.getEntriesByName('first-contentful-paint')[0];
  return p ? [performance.timeOrigin + p.startTime, p.startTime] : null;`;

async function firstPaint(driver, ready) {
  const end = Date.now() + 30000;
  for (;;) {
    const at = await driver.executeScript(`if (!(${ready})) return null; ${FIRST_PAINT}`).catch(() => null);
    if (at) return at;
    if (Date.now() > end) throw new Error('no first paint within 30 s');
    await sleep(20);
  }
}

async function once(display, kind, url) {
  const s = await startSession(display, kind === 'baseline' ? 'ostrel' : kind, [], kind === 'baseline' ? baseline : undefined);
  try {
    if (kind === 'minibrowser') await s.driver.get(url);
    const ready = kind !== 'minibrowser' ? "document.querySelector('.welcome')" : "document.querySelector('p')";
    const [at, inPage] = await firstPaint(s.driver, ready);
    return { total: at - s.requested, inPage };
  } finally {
    await s.end();
  }
}

const { display, stop } = await startDisplay();
const server = await serveTiny();
const url = `http://127.0.0.1:${server.address().port}/`;
try {
  const kinds = baseline ? ['minibrowser', 'ostrel', 'baseline'] : ['minibrowser', 'ostrel'];
  const t = { ostrel: [], minibrowser: [], baseline: [] };
  // The part of it from the page's own start (navigation) to its first paint.
  const page = { ostrel: [], minibrowser: [], baseline: [] };
  // One of each first, not counted: the first launch pays for cold caches.
  await once(display, 'minibrowser', url);
  await once(display, 'ostrel', url);
  for (let i = 0; i < runs; i++) {
    for (const kind of kinds) {
      const { total, inPage } = await once(display, kind, url);
      t[kind].push(total);
      page[kind].push(inPage);
    }
  }
  const o = median(t.ostrel);
  const m = median(t.minibrowser);
  const all = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
  console.log(`start to first paint of the welcome screen: Ostrel ${o.toFixed(0)} ms, bare MiniBrowser ${m.toFixed(0)} ms, ratio ${(o / m).toFixed(2)} (median of ${runs}; budget 1.3)`);
  console.log(`  Ostrel runs: ${all(t.ostrel)}; MiniBrowser runs: ${all(t.minibrowser)}`);
  console.log(`  of which navigation to first paint: Ostrel ${median(page.ostrel).toFixed(0)} ms, MiniBrowser ${median(page.minibrowser).toFixed(0)} ms (medians)`);
  if (baseline) {
    const b = median(t.baseline);
    console.log(`  baseline ${baseline}: ${b.toFixed(0)} ms, ratio ${(b / m).toFixed(2)}; runs ${all(t.baseline)}; navigation to first paint ${median(page.baseline).toFixed(0)} ms`);
  }
} finally {
  server.close();
  stop();
}
