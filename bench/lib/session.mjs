// WebDriver sessions for the benches: Ostrel or the MiniBrowser of WebKitGTK, each launched by
// WebKitWebDriver in its own session bus, with its own home and runtime folders, on a shared Xvfb display.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../..');
export const OSTREL = process.env.OSTREL_BINARY ?? path.join(process.env.OSTREL_BUILD_DIR ?? path.join(ROOT, 'build'), 'src/ostrel');
export const MINIBROWSER = process.env.MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** A TCP port on 127.0.0.1 that nothing listens on right now. */
export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/** Whether something listens on `port` of 127.0.0.1. */
export const portOpen = (port) =>
  new Promise((r) => {
    const s = net.connect(port, '127.0.0.1');
    s.on('connect', () => (s.destroy(), r(true)));
    s.on('error', () => r(false));
  });

export async function startDisplay() {
  let n = 600 + Math.floor(Math.random() * 300);
  while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n++;
  const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  while (!existsSync(`/tmp/.X11-unix/X${n}`)) await sleep(50);
  return { display: `:${n}`, stop: () => xvfb.kill('SIGTERM') };
}

/**
 * Starts WebKitWebDriver, then times the session request that launches `kind` ('ostrel', from
 * `binary`, or 'minibrowser'), with `extraEnv` added to its environment. Answers { driver, requested
 * (epoch ms just before the request), env, dirs, end() }.
 */
export async function startSession(display, kind, args = [], binary = OSTREL, extraEnv = {}) {
  const base = mkdtempSync(path.join(os.tmpdir(), `ostrel-bench-${kind}-`));
  const home = path.join(base, 'home');
  const runtime = path.join(base, 'run');
  mkdirSync(home, { recursive: true });
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    ...extraEnv,
  };
  delete env.WAYLAND_DISPLAY;
  const port = await freePort();
  const driverProc = spawn('dbus-run-session', ['--', 'WebKitWebDriver', `--port=${port}`], { env, stdio: 'ignore', detached: true });
  while (!(await portOpen(port))) await sleep(30);
  const capabilities =
    kind === 'ostrel'
      ? { browserName: 'Ostrel', 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } }
      : { browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation', ...args] } };
  const requested = performance.timeOrigin + performance.now();
  const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  // Opening a 100 MB document on a busy machine takes longer than WebDriver's default script time.
  await driver.manage().setTimeouts({ script: 300000 });
  return {
    driver,
    requested,
    env,
    base,
    async end() {
      // A window whose web process gave out may leave the quit unanswered; the kill below ends it anyway.
      await Promise.race([driver.quit().catch(() => {}), sleep(15000)]);
      try { process.kill(-driverProc.pid, 'SIGTERM'); } catch { /* gone */ }
      await sleep(150);
      try { process.kill(-driverProc.pid, 'SIGKILL'); } catch { /* gone */ }
      rmSync(base, { recursive: true, force: true });
    },
  };
}

/**
 * Resident memory in MiB of the WebKit web and GPU processes started for one session (found by the
 * session's own folder in their environment): the page's heap, its canvases and pdf.js's worker live there.
 */
export function webProcessRss(base) {
  let kb = 0;
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      if (!/^Name:\s+WebKit(WebProces|GPUProcess)/m.test(status)) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').includes(base)) continue;
      kb += Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0);
    } catch { /* gone meanwhile */ }
  }
  return kb / 1024;
}

/**
 * The environment that paints a MiniBrowser page as Ostrel paints its own: without a GPU render node
 * (`/dev/dri/renderD*`) Ostrel turns compositing off (framework/gtk/window.cpp), where it would run on
 * software GL. COMPOSITING=1 keeps WebKit's default.
 */
export function ostrelPainting() {
  let renderNode = false;
  try {
    renderNode = readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  } catch { /* no GPU at all */ }
  return renderNode || process.env.COMPOSITING === '1' ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
}

/** Resident memory in MiB of the Ostrel host process of a session. */
export function hostRss(base) {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      if (!/^Name:\s+ostrel$/m.test(status)) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').includes(base)) continue;
      return Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0) / 1024;
    } catch { /* gone meanwhile */ }
  }
  return 0;
}

/** Waits until `script` answers something truthy in the page; answers it. */
export async function until(driver, script, what, ms = 120000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await driver.executeScript(script).catch(() => null);
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** Hands `file` to the running window the way a second launch from a file manager does. */
export function secondLaunch(env, file) {
  return new Promise((resolve, reject) => {
    const p = spawn(OSTREL, [file], { env, stdio: 'ignore' });
    p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`second launch exited with ${code}`))));
  });
}

/**
 * One scrolling step, for executeAsyncScript: three view heights down, then wait until the page under
 * the top of the view is drawn (5 s at most); answers its number.
 */
export const SCROLL_STEP = `const done = arguments[arguments.length - 1];
  const viewer = document.querySelector('.viewer');
  viewer.scrollTop += 3 * viewer.clientHeight;
  const probe = viewer.getBoundingClientRect().top + 100;
  const end = performance.now() + 5000;
  const wait = () => {
    const top = [...document.querySelectorAll('.viewer-page')].find((b) => b.getBoundingClientRect().bottom > probe);
    if ((top && top.dataset.renderedKey) || performance.now() > end) done(top ? Number(top.dataset.pageNumber) : 0);
    else setTimeout(wait, 20);
  };
  wait();`;
