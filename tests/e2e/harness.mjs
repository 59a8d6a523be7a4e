// End-to-end harness: a virtual display, a session bus, WebKitWebDriver and the real Ostrel executable.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../..');
export const BINARY = process.env.OSTREL_BINARY ?? path.join(ROOT, 'build/src/ostrel');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(check, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.on('connect', () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  });
}

/** A virtual X display shared by the tests of one file; `windowManager` adds one (maximize needs it). */
export async function startDisplay({ windowManager = false } = {}) {
  let n = 90 + Math.floor(Math.random() * 400);
  while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n++;
  const proc = spawn('Xvfb', [`:${n}`, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  await waitFor(() => existsSync(`/tmp/.X11-unix/X${n}`), 'Xvfb');
  let wm = null;
  if (windowManager) {
    wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: { ...process.env, DISPLAY: `:${n}` } });
    await sleep(500);
  }
  return {
    display: `:${n}`,
    async stop() {
      wm?.kill('SIGTERM');
      proc.kill('SIGTERM');
      await sleep(100);
    },
  };
}

/** Per-session folders, so runs never share the single-instance lock or the web view's profile. */
export function sessionDirs() {
  const base = mkdtempSync(path.join(os.tmpdir(), 'ostrel-e2e-'));
  return {
    base,
    runtime: path.join(base, 'run'),
    home: path.join(base, 'home'),
    cleanup: () => rmSync(base, { recursive: true, force: true }),
  };
}

/**
 * Starts WebKitWebDriver (inside its own session bus) and opens a session that launches Ostrel with
 * `--automation` and the given arguments (`binary`: another build of it). Answers { driver, end() }.
 */
export async function startOstrel({ display, args = [], env = {}, binary = BINARY } = {}) {
  const dirs = sessionDirs();
  const { mkdirSync } = await import('node:fs');
  mkdirSync(dirs.runtime, { recursive: true, mode: 0o700 });
  mkdirSync(dirs.home, { recursive: true });
  const port = await freePort();
  const driverEnv = {
    ...process.env,
    DISPLAY: display,
    XDG_RUNTIME_DIR: dirs.runtime,
    HOME: dirs.home,
    XDG_DATA_HOME: path.join(dirs.home, '.local/share'),
    XDG_CONFIG_HOME: path.join(dirs.home, '.config'),
    XDG_CACHE_HOME: path.join(dirs.home, '.cache'),
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    OSTREL_CONSOLE_TO_STDOUT: '1',
    ...env,
  };
  delete driverEnv.WAYLAND_DISPLAY;
  const log = [];
  const driverProc = spawn('dbus-run-session', ['--', 'WebKitWebDriver', `--port=${port}`], {
    env: driverEnv,
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  driverProc.stdout.on('data', (d) => log.push(d.toString()));
  driverProc.stderr.on('data', (d) => log.push(d.toString()));
  await waitFor(() => portOpen(port), 'WebKitWebDriver');

  const capabilities = {
    browserName: 'Ostrel',
    'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
  };
  let driver;
  try {
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  } catch (e) {
    try { process.kill(-driverProc.pid, 'SIGKILL'); } catch { /* already gone */ }
    dirs.cleanup();
    throw new Error(`session did not start: ${e.message}\n${log.join('')}`);
  }
  return {
    driver,
    dirs,
    env: driverEnv,
    log,
    async end() {
      try {
        await driver.quit();
      } catch {
        /* the window may already be gone */
      }
      try { process.kill(-driverProc.pid, 'SIGTERM'); } catch { /* gone */ }
      await sleep(100);
      try { process.kill(-driverProc.pid, 'SIGKILL'); } catch { /* gone */ }
      dirs.cleanup();
    },
  };
}

/** Waits until the page script has mounted the root and its start-up effects have run. */
export async function waitForPage(driver, timeoutMs = 15000) {
  await driver.wait(
    async () =>
      driver.executeScript('return document.readyState === "complete" && document.getElementById("root")?.childElementCount > 0'),
    timeoutMs,
  );
  await sleep(300);
}

/** Runs an async function in the page; `fn` receives the arguments and must return a JSON-able value. */
export async function inPage(driver, fn, ...args) {
  const out = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const fn = ${fn.toString()};
     Promise.resolve().then(() => fn(...Array.from(arguments).slice(0, -1)))
       .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: typeof e === 'string' ? e : String(e && e.message || e) }));`,
    ...args,
  );
  if (!out.ok) throw new Error(out.e);
  return out.v;
}

/**
 * Waits until the element of `css` has come to rest: fully opaque and in the same place two frames in a
 * row. A pointer click on a dialog still sliding in is aimed where the button was, and on a loaded
 * machine lands beside it.
 */
export async function untilSettled(driver, css, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const still = await inPage(
      driver,
      (sel) =>
        new Promise((done) => {
          const el = document.querySelector(sel);
          if (!el) return done(false);
          const at = () => {
            const r = el.getBoundingClientRect();
            return [r.x, r.y, r.width, r.height, getComputedStyle(el).opacity].join();
          };
          const first = at();
          requestAnimationFrame(() =>
            requestAnimationFrame(() => done(el.isConnected && at() === first && getComputedStyle(el).opacity === '1')),
          );
        }),
      css,
    );
    if (still) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${css} to come to rest`);
    await sleep(50);
  }
}

/** Waits until `script`, run in the page, answers something `check` accepts; answers it. */
export async function until(driver, script, check, what, ms = 20000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await driver.executeScript(script);
    if (check(last)) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`);
}

/** xdotool on the display of `startDisplay`; answers what it printed. */
export const xdotool = (display, ...args) =>
  execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display } }).toString().trim();

/** The id of the visible window titled exactly `title`, once it is mapped. */
export async function dialogWindow(display, title, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      return xdotool(display, 'search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
    } catch {
      if (Date.now() > end) throw new Error(`no window titled ${title}`);
      await sleep(100);
    }
  }
}

/**
 * Answers the GTK save dialog with `target`. The dialog proposes a name with its stem selected, so all of
 * it is replaced with the full path; the pauses are margin for a loaded machine.
 */
export async function answerSaveDialog(display, target, timeoutMs) {
  xdotool(display, 'windowfocus', '--sync', await dialogWindow(display, 'Save File', timeoutMs));
  await sleep(300);
  xdotool(display, 'key', 'ctrl+a');
  xdotool(display, 'type', '--delay', '10', target);
  await sleep(300);
  xdotool(display, 'key', 'Return');
}

/**
 * Answers the GTK open dialog titled `title` with `file`. Its location field appears only on Ctrl+L, and
 * a typed path is looked up in the background before Enter takes it; on a loaded machine the lookup can
 * outlast any pause, so Enter is pressed again while the dialog still shows.
 */
export async function answerOpenDialog(display, file, title = 'Open File') {
  const win = await dialogWindow(display, title);
  xdotool(display, 'windowfocus', '--sync', win);
  await sleep(400);
  xdotool(display, 'key', 'ctrl+l');
  await sleep(500);
  xdotool(display, 'type', '--delay', '10', file);
  for (let attempt = 0; attempt < 5; attempt++) {
    await sleep(1000);
    try {
      xdotool(display, 'search', '--onlyvisible', '--name', `^${title}$`);
    } catch {
      return;
    }
    xdotool(display, 'windowfocus', '--sync', win);
    xdotool(display, 'key', 'Return');
  }
}

export { sleep, waitFor };
