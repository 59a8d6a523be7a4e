// Byte transfer between page and host: the bridge's transports beside the JSON-array form and a
// plain in-process read + copy, for 1, 10 and 100 MB in both directions, in one run. Each row gives
// the rate against the floor and both processes' peak resident memory over their size at its start.
// Usage: node bench/ipc-bytes/run.mjs [sizes in MB, default "1,10,100"]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { inPage, startDisplay, startOstrel, waitForPage } from '../../tests/e2e/harness.mjs';

const sizes = (process.argv[2] ?? '1,10,100').split(',').map(Number);
const MB = 1024 * 1024;

function pidsOf(name) {
  return readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim() === name;
    } catch {
      return false;
    }
  });
}

function resetPeak(pid) {
  try { writeFileSync(`/proc/${pid}/clear_refs`, '5'); } catch { /* not ours */ }
}

function peakMiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+) kB/);
    return m ? Number(m[1]) / 1024 : NaN;
  } catch {
    return NaN;
  }
}

const display = await startDisplay();
const app = await startOstrel({ display: display.display });
await waitForPage(app.driver);
await app.driver.manage().setTimeouts({ script: 900000 });
const host = pidsOf('ostrel').at(-1);
const web = pidsOf('WebKitWebProces').at(-1);
const dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-bytes-'));
const rows = [];
// One small round trip first, so that the first case does not carry the bridge's first use.
writeFileSync(path.join(dir, 'warm.bin'), Buffer.alloc(4096));
await inPage(app.driver, (f) => window.__OSTREL_IPC__.invoke('read_pdf_bytes', { path: f }).then(() => null), path.join(dir, 'warm.bin'));

// Peaks are given over each process's resident size when the case starts (the budget is 2× the bytes).
const floors = new Map();
const defaults = new Map();
async function measure(label, size, fn) {
  for (const pid of [host, web]) resetPeak(pid);
  const start = [peakMiB(host), peakMiB(web)];
  const ms = await fn();
  if (label.startsWith('floor')) floors.set(size, ms);
  if (label.endsWith('(default)')) defaults.set(label.split(' ')[0] + size, ms);
  const json = label.endsWith('(json)') ? defaults.get(label.split(' ')[0] + size) : undefined;
  rows.push({ case: label, MB: size, ms: Math.round(ms), 'MB/s': Math.round((size / (ms / 1000)) * 10) / 10,
              '× floor': Math.round((floors.get(size) / ms) * 100) / 100,
              'json ÷ default': json ? Math.round((ms / json) * 10) / 10 : '',
              'host peak +MiB': Math.round(peakMiB(host) - start[0]), 'web peak +MiB': Math.round(peakMiB(web) - start[1]) });
}

try {
  for (const size of sizes) {
    const file = path.join(dir, `in-${size}.bin`);
    const data = Buffer.alloc(size * MB);
    for (let i = 0; i < data.length; i += 4096) data[i] = i & 255;
    writeFileSync(file, data);

    await measure('floor: read + copy in one process', size, async () => {
      const t = performance.now();
      const b = readFileSync(file);
      Buffer.from(b);
      return performance.now() - t;
    });

    for (const transport of ['default', 'stream', 'parts', 'json']) {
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

    for (const form of ['default', 'single body', 'json']) {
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
          await window.__OSTREL_IPC__.invoke('save_file', { path: o, data }, { partedSend: form === 'default' });
          window.__benchBytes = null;
          return performance.now() - t0;
        }, out, form),
      );
      execFileSync('cmp', [file, out]);
    }
  }
} finally {
  await app.end();
  await display.stop();
  rmSync(dir, { recursive: true, force: true });
}
console.table(rows);
