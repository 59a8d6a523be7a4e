// E2E: an update offered by a local HTTPS feed is installed from the real window's title bar and the
// window comes back from the new executable. The installed build (0.1.6) and the packaged build (0.1.7)
// are the test builds of tests/update-app, which take the feed address and key from the environment.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Builder, By } from 'selenium-webdriver';
import { BINARY, ROOT, inPage, sleep, startDisplay, startOstrel, waitFor, waitForPage } from './harness.mjs';

const testApps = process.env.OSTREL_UPDATE_TEST_APPS ?? path.join(path.dirname(BINARY), '../tests/update-app');
const OLD_BUILD = path.join(testApps, 'ostrel-update-old');
const NEW_BUILD = path.join(testApps, 'ostrel-update-new');

/** Starts the feed server on `dir`; answers { port, stop() }. */
export async function startFeed(dir) {
  const proc = spawn('node', [path.join(ROOT, 'tests/e2e/update-feed-server.mjs'), dir], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /port (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    proc.on('exit', (code) => reject(new Error(`feed server ended with ${code}`)));
  });
  return { port, stop: () => proc.kill('SIGTERM') };
}

function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

/** The process whose executable is `file`, and its environment. */
function processRunning(file) {
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== file) continue;
      const env = Object.fromEntries(
        readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean).map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]),
      );
      return { pid: Number(pid), env };
    } catch {
      /* gone or not ours */
    }
  }
  return null;
}

describe('update from the title bar', () => {
  let display;
  let feed;
  let work;
  let installed;
  let app;

  before(async () => {
    display = await startDisplay();
    work = mkdtempSync(path.join(os.tmpdir(), 'ostrel-update-e2e-'));
    const feedDir = path.join(work, 'feed');
    const pkgDir = path.join(work, 'pkg');
    const installDir = path.join(work, 'install');
    for (const d of [feedDir, pkgDir, installDir]) mkdirSync(d);
    installed = path.join(installDir, 'ostrel');
    copyFileSync(OLD_BUILD, installed);
    chmodSync(installed, 0o755);
    copyFileSync(NEW_BUILD, path.join(pkgDir, 'ostrel'));
    execFileSync('minisign', ['-G', '-W', '-p', 'key.pub', '-s', 'key.sec'], { cwd: feedDir, stdio: 'ignore' });
    execFileSync('tar', ['-czf', path.join(feedDir, 'ostrel.tar.gz'), '-C', pkgDir, 'ostrel']);
    execFileSync('minisign', ['-S', '-s', 'key.sec', '-m', 'ostrel.tar.gz', '-t', 'Ostrel 0.1.7'], { cwd: feedDir, stdio: 'ignore' });
    feed = await startFeed(feedDir);
    const b64 = (f) => readFileSync(path.join(feedDir, f)).toString('base64');
    writeFileSync(
      path.join(feedDir, 'routes.json'),
      JSON.stringify({
        '/api/v1/updates/linux/x86_64/0.1.6': {
          json: {
            version: '0.1.7',
            notes: 'A newer Ostrel',
            pub_date: '2026-12-01T10:00:00Z',
            platforms: { 'linux-x86_64': { url: `https://127.0.0.1:${feed.port}/ostrel.tar.gz`, signature: b64('ostrel.tar.gz.minisig') } },
          },
        },
        '/api/v1/updates/linux/x86_64/0.1.7': { status: 204 },
        '/ostrel.tar.gz': { file: 'ostrel.tar.gz' },
      }),
    );
    const ca = path.join(feedDir, 'ca.pem');
    app = await startOstrel({
      display: display.display,
      binary: installed,
      env: {
        OSTREL_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${feed.port}/api/v1/updates/{{target}}/{{arch}}/{{current_version}}`,
        OSTREL_TEST_UPDATE_PUBKEY: b64('key.pub'),
        SSL_CERT_FILE: ca,
        CURL_CA_BUNDLE: ca,
        WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${await freePort()}`,
      },
    });
  });

  after(async () => {
    await app?.end();
    const still = installed && processRunning(installed);
    if (still) try { process.kill(still.pid, 'SIGKILL'); } catch { /* gone */ }
    feed?.stop();
    await display?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it('offers the newer version, shows the download and comes back as the new build', async () => {
    const { driver } = app;
    await waitForPage(driver);
    assert.equal(await inPage(driver, () => window.__OSTREL_IPC__.invoke('plugin:app|version', {})), '0.1.6');
    const button = await driver.wait(async () => (await driver.findElements(By.css('.update-btn')))[0], 15000);
    assert.equal(await button.getAttribute('title'), 'Instalar versión 0.1.7');

    // Every text the button shows while it works, written to the console: the page is gone after the restart.
    await driver.executeScript(`
      const btn = document.querySelector('.update-btn');
      new MutationObserver(() => console.log('update button: ' + btn.className + '|' + btn.textContent + '|' + btn.title))
        .observe(btn, { subtree: true, childList: true, characterData: true, attributes: true });`);
    const before = processRunning(installed);
    assert.ok(before, 'the installed build is running');
    await button.click();

    // The running process replaces itself with the installed file, which now holds the new build.
    await waitFor(() => readFileSync(installed).equals(readFileSync(NEW_BUILD)), 'the new executable in place', 60000);
    await waitFor(() => app.log.join('').includes('Reiniciando'), 'the restart', 20000);
    const logged = app.log.join('');
    assert.match(logged, /Empezando descarga: \d+ bytes/);
    assert.match(logged, /update button: titlebar-btn update-btn updating\|\d+%\|Actualizando\.\.\. \d+%/);
    assert.match(logged, /Descarga finalizada/);
    const inspector = before.env.WEBKIT_INSPECTOR_SERVER;
    await waitFor(() => processRunning(installed)?.pid === before.pid, 'the same process running the new file', 20000);

    // A second driver attaches to the restarted window through its inspector server.
    const port = await freePort();
    const attach = spawn('dbus-run-session', ['--', 'WebKitWebDriver', `--port=${port}`, `--target=${inspector}`], {
      env: app.env,
      stdio: 'ignore',
      detached: true,
    });
    try {
      await sleep(500);
      const again = await waitFor(async () => {
        try {
          return await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({ browserName: 'Ostrel' }).build();
        } catch {
          return null;
        }
      }, 'a session with the restarted window', 30000);
      await waitForPage(again);
      assert.equal(await inPage(again, () => window.__OSTREL_IPC__.invoke('plugin:app|version', {})), '0.1.7');
      assert.equal((await again.findElements(By.css('.update-btn'))).length, 0, 'nothing newer is offered');
    } finally {
      try { process.kill(-attach.pid, 'SIGKILL'); } catch { /* gone */ }
    }
  });
});
