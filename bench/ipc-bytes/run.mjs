// Byte transfer between page and host: the memfd bridge and the IPC scheme's bodies (the way without
// the web process module) beside the JSON-array form and a plain in-process read + copy, for 1, 10 and 100 MB in both directions, in one
// run. Each case runs a few times, interleaved with the others, and gives its median time, its rate
// against the floor's median and both processes' highest peak resident memory over their size at the
// case's start. The machine is shared, so the load average is printed with the table.
// Usage: node bench/ipc-bytes/run.mjs [sizes in MB, default "1,10,100"] [runs, default 5 (100 MB: 3)]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { inPage, startDisplay, startOstrel, waitForPage } from '../../tests/e2e/harness.mjs';

const sizes = (process.argv[2] ?? '1,10,100').split(',').map(Number);
const runsArg = process.argv[3] ? Number(process.argv[3]) : undefined;
const MB = 1024 * 1024;

function readProc(pid, file) {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
}

// This session's host and the web process showing its page: other sessions may run on the same machine,
// so both are the ones whose environment names this session's runtime folder (the web process is
// started through a helper, not by the host itself), the web process the largest of them.
function sessionPids(runtimeDir) {
  const ours = (p) => readProc(p, 'environ').split('\0').includes(`XDG_RUNTIME_DIR=${runtimeDir}`);
  const all = readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const named = (name) => all.filter((p) => readProc(p, 'comm').trim() === name && ours(p));
  const rss = (p) => Number(readProc(p, 'status').match(/VmRSS:\s+(\d+)/)?.[1] ?? 0);
  const host = named('ostrel')[0];
  const web = named('WebKitWebProces').sort((a, b) => rss(b) - rss(a))[0];
  if (!host || !web) throw new Error('the session\'s host or web process was not found');
  return { host, web };
}

function resetPeak(pid) {
  try { writeFileSync(`/proc/${pid}/clear_refs`, '5'); } catch { /* not ours */ }
}

function peakMiB(pid) {
  const m = readProc(pid, 'status').match(/VmHWM:\s+(\d+) kB/);
  return m ? Number(m[1]) / 1024 : NaN;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) / 2)];

const display = await startDisplay();
const app = await startOstrel({ display: display.display });
await waitForPage(app.driver);
await app.driver.manage().setTimeouts({ script: 900000 });
const { host, web } = sessionPids(app.dirs.runtime);
const dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-bytes-'));
// One small round trip first, so that the first case does not carry the bridge's first use.
writeFileSync(path.join(dir, 'warm.bin'), Buffer.alloc(4096));
await inPage(app.driver, (f) => window.__OSTREL_IPC__.invoke('read_pdf_bytes', { path: f }).then(() => null), path.join(dir, 'warm.bin'));

// Peaks are given over each process's resident size when the run starts (the budget is 2× the bytes).
const results = new Map();  // label + size → { ms: [], host: [], web: [] }
const order = [];
async function measure(label, size, fn) {
  const key = `${label}|${size}`;
  if (!results.has(key)) {
    results.set(key, { label, size, ms: [], host: [], web: [] });
    order.push(key);
  }
  const r = results.get(key);
  for (const pid of [host, web]) resetPeak(pid);
  const start = [peakMiB(host), peakMiB(web)];
  r.ms.push(await fn());
  r.host.push(peakMiB(host) - start[0]);
  r.web.push(peakMiB(web) - start[1]);
}

try {
  for (const size of sizes) {
    const file = path.join(dir, `in-${size}.bin`);
    const data = Buffer.alloc(size * MB);
    for (let i = 0; i < data.length; i += 4096) data[i] = i & 255;
    writeFileSync(file, data);
    const runs = runsArg ?? (size >= 100 ? 3 : 5);

    for (let run = 0; run < runs; run++) {
      // The floor: the file read into this process and its bytes copied once, as a transfer must at least.
      await measure('floor: read + copy in one process', size, async () => {
        const t = performance.now();
        const b = readFileSync(file);
        Buffer.from(b);
        return performance.now() - t;
      });

      // The JSON-array form is slow enough that one run of it says all there is to say.
      // default: the memfd bridge; "body": the answer body over the IPC scheme, the way without the module.
      for (const transport of run === 0 ? ['default', 'body', 'json'] : ['default', 'body']) {
        await measure(`host→page read_pdf_bytes (${transport})`, size, () =>
          inPage(app.driver, async (f, t) => {
            const t0 = performance.now();
            const opts = t === 'default' ? {} : { transport: t };
            const v = await window.__OSTREL_IPC__.invoke('read_pdf_bytes', { path: f }, opts);
            const bytes = v instanceof Uint8Array ? v : Uint8Array.from(v);
            if (bytes.length === 0) throw new Error('empty');
            return performance.now() - t0;
          }, file, transport),
        );
      }

      // default: the memfd bridge; "body": one request body over the IPC scheme, the way without the module.
      for (const form of run === 0 ? ['default', 'body', 'json'] : ['default', 'body']) {
        const out = path.join(dir, `out-${size}.bin`);
        // The bytes reach the page before the case starts, so its peaks show the save alone.
        await inPage(app.driver, async (f) => {
          window.__benchBytes = await window.__OSTREL_IPC__.invoke('read_pdf_bytes', { path: f });
        }, file);
        await measure(`page→host save_file (${form})`, size, () =>
          inPage(app.driver, async (o, form) => {
            const bytes = window.__benchBytes;
            const t0 = performance.now();
            const data = form === 'json' ? Array.from(bytes) : bytes;
            const opts = form === 'body' ? { transport: 'body' } : {};
            await window.__OSTREL_IPC__.invoke('save_file', { path: o, data }, opts);
            window.__benchBytes = null;
            return performance.now() - t0;
          }, out, form),
        );
        execFileSync('cmp', [file, out]);
      }
    }
  }
} finally {
  await app.end();
  await display.stop();
  rmSync(dir, { recursive: true, force: true });
}
const rows = [];
for (const key of order) {
  const r = results.get(key);
  const ms = median(r.ms);
  const floor = median(results.get(`floor: read + copy in one process|${r.size}`).ms);
  const json = r.label.endsWith('(json)') ? results.get(`${r.label.replace('(json)', '(default)')}|${r.size}`) : undefined;
  rows.push({ case: r.label, MB: r.size, runs: r.ms.length, 'ms (median)': Math.round(ms * 10) / 10,
              'ms (min–max)': `${Math.round(Math.min(...r.ms))}–${Math.round(Math.max(...r.ms))}`,
              'MB/s': Math.round((r.size / (ms / 1000)) * 10) / 10, '× floor': Math.round((floor / ms) * 100) / 100,
              'json ÷ default': json ? Math.round((ms / median(json.ms)) * 10) / 10 : '',
              'host peak +MiB': Math.round(Math.max(...r.host)), 'web peak +MiB': Math.round(Math.max(...r.web)) });
}
console.table(rows);
console.log(`load average at the end: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} (${os.cpus().length} CPUs)`);
