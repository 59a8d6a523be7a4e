// E2E: an update offered by a local HTTPS feed is installed from the real window's title bar and the
// window comes back from the new executable with the open documents. A package whose program cannot
// start on this machine is refused, and the installed program stays as it was. The installed build (0.1.6) and the packaged build (0.1.7)
// are the test builds of tests/update-app, which take the feed address and key from the environment.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { copyFileSync, chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Builder, By } from 'selenium-webdriver';
import { writePdf } from './fixtures.mjs';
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

/**
 * Installs the 0.1.6 test build in a folder of its own, has a local feed offer 0.1.7 as a signed package
 * holding `packaged` as its executable, and starts the installed build in a window.
 */
async function offerUpdate(display, packaged, docs = []) {
  const work = mkdtempSync(path.join(os.tmpdir(), 'ostrel-update-e2e-'));
  const feedDir = path.join(work, 'feed');
  const pkgDir = path.join(work, 'pkg');
  const installDir = path.join(work, 'install');
  for (const d of [feedDir, pkgDir, installDir]) mkdirSync(d);
  const installed = path.join(installDir, 'ostrel');
  copyFileSync(OLD_BUILD, installed);
  chmodSync(installed, 0o755);
  copyFileSync(packaged, path.join(pkgDir, 'ostrel'));
  chmodSync(path.join(pkgDir, 'ostrel'), 0o755);
  execFileSync('minisign', ['-G', '-W', '-p', 'key.pub', '-s', 'key.sec'], { cwd: feedDir, stdio: 'ignore' });
  execFileSync('tar', ['-czf', path.join(feedDir, 'ostrel.tar.gz'), '-C', pkgDir, 'ostrel']);
  execFileSync('minisign', ['-S', '-s', 'key.sec', '-m', 'ostrel.tar.gz', '-t', 'Ostrel 0.1.7'], { cwd: feedDir, stdio: 'ignore' });
  const feed = await startFeed(feedDir);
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
  const args = [];
  for (const name of docs) {
    args.push(path.join(work, name));
    await writePdf(args.at(-1));
  }
  let app;
  try {
    app = await startOstrel({
      display,
      binary: installed,
      args,
      env: {
        OSTREL_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${feed.port}/api/v1/updates/{{target}}/{{arch}}/{{current_version}}`,
        OSTREL_TEST_UPDATE_PUBKEY: b64('key.pub'),
        SSL_CERT_FILE: ca,
        CURL_CA_BUNDLE: ca,
      },
    });
  } catch (e) {
    feed.stop();
    rmSync(work, { recursive: true, force: true });
    throw e;
  }
  return {
    app,
    installed,
    work,
    async end() {
      await app.end();
      const still = processRunning(installed);
      if (still) try { process.kill(still.pid, 'SIGKILL'); } catch { /* gone */ }
      feed.stop();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

const tabNames = (driver) =>
  driver.executeScript(`return Array.from(document.querySelectorAll('.titlebar-tabs .tab .tab-name')).map((t) => t.textContent)`);

/** Waits for the install-update button offering 0.1.7. */
async function offeredButton(driver) {
  await waitForPage(driver);
  assert.equal(await inPage(driver, () => window.__OSTREL_IPC__.invoke('plugin:app|version', {})), '0.1.6');
  const button = await driver.wait(async () => (await driver.findElements(By.css('.update-btn')))[0], 15000);
  assert.equal(await button.getAttribute('title'), 'Instalar versión 0.1.7');
  return button;
}

describe('update from the title bar', () => {
  let display;
  let session;

  before(async () => {
    display = await startDisplay();
  });

  after(async () => {
    await session?.end();
    await display?.stop();
  });

  it('offers the newer version, shows the download and comes back as the new build with the open documents', async () => {
    session = await offerUpdate(display.display, NEW_BUILD, ['first.pdf']);
    const { app, installed, work } = session;
    const { driver } = app;
    const button = await offeredButton(driver);

    // One document from the command line, one handed over by a second launch.
    await sleep(500); // the page has drained its queue and subscribed
    await writePdf(path.join(work, 'second.pdf'));
    const second = spawnSync('dbus-run-session', ['--', installed, path.join(work, 'second.pdf')], { env: app.env, timeout: 20000 });
    assert.equal(second.status, 0, second.stderr?.toString());
    await waitFor(async () => (await tabNames(driver)).length === 2, 'both documents open', 15000);

    // Every text the button shows while it works, written to the console: the page is gone after the restart.
    await driver.executeScript(`
      const btn = document.querySelector('.update-btn');
      new MutationObserver(() => console.log('update button: ' + btn.className + '|' + btn.textContent + '|' + btn.title))
        .observe(btn, { subtree: true, childList: true, characterData: true, attributes: true });`);
    const running = processRunning(installed);
    assert.ok(running, 'the installed build is running');
    await button.click();

    // The running process replaces itself with the installed file, which now holds the new build.
    await waitFor(() => readFileSync(installed).equals(readFileSync(NEW_BUILD)), 'the new executable in place', 60000);
    await waitFor(() => app.log.join('').includes('Reiniciando'), 'the restart', 20000);
    const logged = app.log.join('');
    assert.match(logged, /Empezando descarga: \d+ bytes/);
    assert.match(logged, /update button: titlebar-btn update-btn updating\|\d+%\|Actualizando\.\.\. \d+%/);
    assert.match(logged, /Descarga finalizada/);
    const inspector = running.env.WEBKIT_INSPECTOR_SERVER;
    await waitFor(() => processRunning(installed)?.pid === running.pid, 'the same process running the new file', 20000);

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
      await waitFor(async () => (await tabNames(again)).length === 2, 'the documents open again', 15000);
      assert.deepEqual(await tabNames(again), ['first.pdf', 'second.pdf']);
      assert.equal((await again.findElements(By.css('.update-btn'))).length, 0, 'nothing newer is offered');
      assert.deepEqual(readdirSync(path.dirname(installed)), ['ostrel'], 'the old program kept aside is swept');
    } finally {
      try { process.kill(-attach.pid, 'SIGKILL'); } catch { /* gone */ }
    }
  });

  it('refuses a signed package whose program cannot start, keeping the installed one and the window', async () => {
    await session?.end();
    // A package whose executable the system cannot start: signed, but never put in place.
    const notAProgram = path.join(os.tmpdir(), `ostrel-not-a-program-${process.pid}`);
    writeFileSync(notAProgram, 'this is not a program\n');
    try {
      session = await offerUpdate(display.display, notAProgram);
    } finally {
      rmSync(notAProgram, { force: true });
    }
    const { app } = session;
    const { driver } = app;
    const button = await offeredButton(driver);
    await button.click();
    await waitFor(() => app.log.join('').includes('Failed to install update:'), 'the reported failure', 60000);
    assert.match(app.log.join(''), /Failed to install update:.*does not start on this machine/);
    assert.ok(readFileSync(session.installed).equals(readFileSync(OLD_BUILD)), 'the installed program is the old one, byte for byte');
    assert.deepEqual(readdirSync(path.dirname(session.installed)), ['ostrel'], 'nothing is left beside it');
    await driver.wait(async () => {
      const b = (await driver.findElements(By.css('.update-btn')))[0];
      return b && !(await b.getAttribute('class')).includes('updating');
    }, 10000);
    assert.equal(await driver.findElement(By.css('.update-btn')).getAttribute('title'), 'Instalar versión 0.1.7');
    assert.equal(await inPage(driver, () => window.__OSTREL_IPC__.invoke('plugin:app|version', {})), '0.1.6');
  });
});
