// Update download benchmark: a package from a local HTTPS server, downloaded and verified the way the
// update plugin does it, against `curl -o` plus `minisign -V` on the same file from the same server, in
// one run. Also the whole install, and the plugin's peak memory for two package sizes (it should not
// grow with the package: the download goes to a temporary file).
//   node bench/updater/run.mjs [--runs N]
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD = process.env.OSTREL_BUILD_DIR ?? path.join(ROOT, 'build');
const DRIVER = path.join(BUILD, 'bench/updater/ostrel-update-bench');
const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 5;
const MB = 1024 * 1024;

const work = mkdtempSync(path.join(os.tmpdir(), 'ostrel-update-bench-'));
const feedDir = path.join(work, 'feed');
mkdirSync(feedDir);
const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { cwd: feedDir, stdio: ['ignore', 'pipe', 'pipe'], ...opts });

function makePackage(name, megabytes) {
  const src = path.join(work, `src-${name}`);
  mkdirSync(src);
  // Random bytes: gzip cannot shrink them, so the package is as large as the executable. They follow a
  // script that answers the updater's "--version", as a real build does.
  const exe = JSON.stringify(path.join(src, 'ostrel'));
  run('sh', ['-c', `{ printf '#!/bin/sh\\necho 0.1.7\\nexit 0\\n'; head -c ${megabytes * MB} /dev/urandom; } > ${exe} && chmod 755 ${exe}`]);
  run('tar', ['-czf', `${name}.tar.gz`, '-C', src, 'ostrel']);
  run('minisign', ['-S', '-s', 'key.sec', '-m', `${name}.tar.gz`, '-t', 'bench']);
  writeFileSync(path.join(feedDir, `${name}.sig.b64`), readFileSync(path.join(feedDir, `${name}.tar.gz.minisig`)).toString('base64'));
  return statSync(path.join(feedDir, `${name}.tar.gz`)).size;
}

async function startFeed() {
  const proc = spawn('node', [path.join(ROOT, 'tests/e2e/update-feed-server.mjs'), feedDir], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /port (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
  });
  return { port, stop: () => proc.kill('SIGTERM') };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function timed(fn) {
  const t = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - t) / 1e9;
}

run('minisign', ['-G', '-W', '-p', 'key.pub', '-s', 'key.sec']);
writeFileSync(path.join(feedDir, 'key.pub.b64'), readFileSync(path.join(feedDir, 'key.pub')).toString('base64'));
const sizes = { small: makePackage('small', 10), large: makePackage('large', 50) };
writeFileSync(
  path.join(feedDir, 'routes.json'),
  JSON.stringify({ '/small.tar.gz': { file: 'small.tar.gz' }, '/large.tar.gz': { file: 'large.tar.gz' } }),
);
const feed = await startFeed();
const env = { ...process.env, SSL_CERT_FILE: path.join(feedDir, 'ca.pem'), CURL_CA_BUNDLE: path.join(feedDir, 'ca.pem') };
const url = (name) => `https://127.0.0.1:${feed.port}/${name}.tar.gz`;

function ours(mode, name) {
  const installDir = path.join(work, `install-${mode}-${name}`);
  mkdirSync(installDir, { recursive: true });
  writeFileSync(path.join(installDir, 'ostrel'), 'old');
  const out = execFileSync(DRIVER, [mode, url(name), path.join(feedDir, `${name}.sig.b64`), path.join(feedDir, 'key.pub.b64'), installDir], { env });
  return JSON.parse(out.toString());
}

function peer(name) {
  const target = path.join(work, `peer-${name}.tar.gz`);
  return timed(() => {
    execFileSync('curl', ['-sS', '--fail', '-o', target, '--cacert', path.join(feedDir, 'ca.pem'), url(name)]);
    execFileSync('minisign', ['-V', '-q', '-p', path.join(feedDir, 'key.pub'), '-m', target, '-x', path.join(feedDir, `${name}.tar.gz.minisig`)]);
  });
}

try {
  const rows = { peer: [], verify: [], install: [], rss: { small: [], large: [] } };
  for (let i = 0; i < RUNS; i++) {
    // Interleaved, so both sides meet the same machine load.
    rows.peer.push(peer('large'));
    const v = ours('verify', 'large');
    rows.verify.push(v.seconds);
    rows.rss.large.push(v.maxrss_kb);
    rows.install.push(ours('install', 'large').seconds);
    rows.rss.small.push(ours('verify', 'small').maxrss_kb);
  }
  const p = median(rows.peer);
  const v = median(rows.verify);
  const inst = median(rows.install);
  console.log(`package: ${(sizes.large / MB).toFixed(1)} MiB, ${RUNS} runs, medians`);
  console.log(`curl -o + minisign -V        ${p.toFixed(3)} s`);
  console.log(`Ostrel download + verify     ${v.toFixed(3)} s   ratio ${(v / p).toFixed(2)} (budget 1.30)`);
  console.log(`Ostrel download ... install  ${inst.toFixed(3)} s   ratio ${(inst / p).toFixed(2)} (includes unpacking and the rename)`);
  const small = median(rows.rss.small) / 1024;
  const large = median(rows.rss.large) / 1024;
  console.log(`peak memory, 10 MiB package  ${small.toFixed(1)} MiB`);
  console.log(`peak memory, 50 MiB package  ${large.toFixed(1)} MiB   growth ${(large - small).toFixed(1)} MiB for 40 MiB more package`);
} finally {
  feed.stop();
  rmSync(work, { recursive: true, force: true });
}
