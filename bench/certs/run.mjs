// The certificate listing with 50 certificates in the user's NSS database: the page's
// `list_system_certificates` in the real window, against `certutil -L` on the same database in the same run.
// Usage: node bench/certs/run.mjs [runs, default 15]   (build first with scripts/setup.sh)
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { BINARY, ROOT, inPage, startDisplay, startOstrel, waitForPage } from '../../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 15);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

const home = mkdtempSync(path.join(os.tmpdir(), 'ostrel-bench-certs-'));
const db = `sql:${path.join(home, '.pki/nssdb')}`;
let display;
let app;
try {
  execFileSync('bash', [path.join(ROOT, 'tests/fixtures/make-nssdb.sh'), home, '50']);

  const timed = (program, args) => {
    const t0 = performance.now();
    const r = spawnSync(program, args, { env: { ...process.env, HOME: home }, encoding: 'utf8' });
    const ms = performance.now() - t0;
    if (r.status !== 0) throw new Error(`${program} failed: ${r.stderr}`);
    return { ms, out: r.stdout };
  };
  const lister = path.join(path.dirname(BINARY), 'ostrel-list-certs');
  const listed = JSON.parse(timed(lister, []).out);
  if (listed.length !== 50) throw new Error(`the lister printed ${listed.length} certificates`);

  display = await startDisplay();
  app = await startOstrel({ display: display.display, env: { HOME: home } });
  await waitForPage(app.driver);

  const certutil = [];
  const bare = [];
  const page = [];
  const bridge = [];
  // Interleaved, so that a busy moment of the machine falls on all three alike.
  for (let i = 0; i < runs; i++) {
    certutil.push(timed('certutil', ['-L', '-d', db]).ms);
    bare.push(timed(lister, []).ms);
    page.push(
      await inPage(app.driver, async () => {
        const t0 = performance.now();
        const list = await window.__OSTREL_IPC__.invoke('list_system_certificates', {});
        if (list.length !== 50) throw new Error(`listed ${list.length}`);
        return performance.now() - t0;
      }),
    );
    bridge.push(
      await inPage(app.driver, async () => {
        const t0 = performance.now();
        await window.__OSTREL_IPC__.invoke('get_file_name', { path: '/a/b.pdf' });
        return performance.now() - t0;
      }),
    );
  }
  const c = median(certutil);
  console.log(`50 certificates, median of ${runs} runs`);
  console.log(`  certutil -L -d sql:…                      ${fmt(c)}`);
  console.log(`  ostrel-list-certs alone                   ${fmt(median(bare))}  (${(median(bare) / c).toFixed(2)}×)`);
  console.log(`  list_system_certificates from the page    ${fmt(median(page))}  (${(median(page) / c).toFixed(2)}×, budget 1.5×)`);
  console.log(`  (a bare bridge round trip, get_file_name  ${fmt(median(bridge))})`);
} finally {
  await app?.end();
  await display?.stop();
  rmSync(home, { recursive: true, force: true });
}
