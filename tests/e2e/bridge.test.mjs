import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { BINARY, inPage, startDisplay, startOstrel, waitForPage } from './harness.mjs';

const call = (driver, cmd, args = {}) =>
  inPage(driver, (c, a) => window.__OSTREL_IPC__.invoke(c, a).then((v) => (v instanceof Uint8Array ? { bytes: Array.from(v.subarray(0, 16)), length: v.length } : v)), cmd, args);
const refusal = (driver, cmd, args = {}) =>
  inPage(driver, (c, a) => window.__OSTREL_IPC__.invoke(c, a).then(() => 'no error', (e) => e), cmd, args);

// Whether the web process showing this session's page loaded the byte bridge's module.
function bridgeLoaded(runtimeDir) {
  const read = (p, f) => { try { return readFileSync(`/proc/${p}/${f}`, 'utf8'); } catch { return ''; } };
  const ours = readdirSync('/proc').filter((p) => /^\d+$/.test(p) && read(p, 'comm').trim() === 'WebKitWebProces'
    && read(p, 'environ').split('\0').includes(`XDG_RUNTIME_DIR=${runtimeDir}`));
  assert.ok(ours.length > 0, 'the session\'s web process was not found');
  return ours.some((p) => read(p, 'maps').includes('libostrel-bytes-bridge.so'));
}

// The session's host process (its environment names the session's runtime folder).
function hostPid(runtimeDir) {
  const read = (p, f) => { try { return readFileSync(`/proc/${p}/${f}`, 'utf8'); } catch { return ''; } };
  const pid = readdirSync('/proc').find((p) => /^\d+$/.test(p) && read(p, 'comm').trim() === 'ostrel'
    && read(p, 'environ').split('\0').includes(`XDG_RUNTIME_DIR=${runtimeDir}`));
  assert.ok(pid, 'the session\'s host was not found');
  return pid;
}

// The TCP sockets of process `pid` that listen, as "<table> <local address in the kernel's hex>", except
// the inspector server that WebDriver had WebKit open for the session itself (WEBKIT_INSPECTOR_SERVER).
function listeningSockets(pid) {
  let inspector = '';
  try {
    const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((e) => e.startsWith('WEBKIT_INSPECTOR_SERVER='));
    const m = env && /=127\.0\.0\.1:(\d+)$/.exec(env);
    if (m) inspector = `tcp 0100007F:${Number(m[1]).toString(16).toUpperCase().padStart(4, '0')}`;
  } catch { /* gone */ }
  const inodes = new Set();
  for (const fd of (() => { try { return readdirSync(`/proc/${pid}/fd`); } catch { return []; } })()) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) inodes.add(m[1]);
    } catch { /* closed meanwhile */ }
  }
  const out = [];
  for (const table of ['tcp', 'tcp6']) {
    let text = '';
    try { text = readFileSync(`/proc/${pid}/net/${table}`, 'utf8'); } catch { continue; }
    for (const line of text.split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f[3] === '0A' && inodes.has(f[9]) && `${table} ${f[1]}` !== inspector) out.push(`${table} ${f[1]}`);
    }
  }
  return out;
}

// Reads a file of `size` bytes into the page, watching the host's sockets meanwhile; answers the
// length read and every listening socket seen before, during and after.
async function readWatchingSockets(driver, runtimeDir, dir, size) {
  const pid = hostPid(runtimeDir);
  const src = path.join(dir, `watched-${size}.bin`);
  writeFileSync(src, Buffer.alloc(size, 7));
  const seen = new Set(listeningSockets(pid));
  let done = false;
  const read = inPage(driver, async (s) => (await window.__OSTREL_IPC__.invoke('read_pdf_bytes', { path: s })).length, src)
    .finally(() => { done = true; });
  while (!done) {
    for (const s of listeningSockets(pid)) seen.add(s);
    await new Promise((r) => setTimeout(r, 5));
  }
  const length = await read;
  for (const s of listeningSockets(pid)) seen.add(s);
  rmSync(src);
  return { length, listening: [...seen] };
}

// Bytes of `size` to the page and back, by the way `opts` names; answers whether both arrived unchanged.
async function roundTrip(driver, dir, size, opts) {
  const src = path.join(dir, `rt-${size}.bin`);
  const data = Buffer.alloc(size);
  for (let i = 0; i < data.length; i += 1) data[i] = (i * 31 + (i >> 13)) & 255;
  writeFileSync(src, data);
  const dst = path.join(dir, `rt-${size}.out`);
  const first = await inPage(driver, async (s, d, o) => {
    const b = await window.__OSTREL_IPC__.invoke('read_pdf_bytes', { path: s }, o);
    await window.__OSTREL_IPC__.invoke('save_file', { path: d, data: b }, o);
    return [b.length, Array.from(b.subarray(-4))];
  }, src, dst, opts);
  assert.deepEqual(first, [size, [...data.subarray(-4)]]);
  assert.ok(readFileSync(dst).equals(data), `${size} bytes came back changed (${JSON.stringify(opts)})`);
}

describe('the page reaches the host through the bridge', () => {
  let display;
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-bridge-'));
    for (const name of ['a.pdf', 'b.PDF', 'Notes.txt', '.hidden.pdf']) writeFileSync(path.join(dir, name), '%PDF-1.4\n');
    mkdirSync(path.join(dir, 'Zeta'));
    mkdirSync(path.join(dir, '$Recycle.Bin'));
    display = await startDisplay();
    app = await startOstrel({ display: display.display, args: [path.join(dir, 'a.pdf'), path.join(dir, 'missing.pdf')] });
    await waitForPage(app.driver);
  });

  after(async () => {
    await app?.end();
    await display?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it('answers the file and folder commands', async () => {
    const { driver } = app;
    const listing = await call(driver, 'list_directory', { path: dir });
    assert.deepEqual(listing.map((e) => [e.name, e.is_dir]), [['Zeta', true], ['a.pdf', false], ['b.PDF', false]]);
    // Key order as the host wrote it (WebDriver's own serialisation does not keep it).
    const keys = await inPage(driver, (d) => window.__OSTREL_IPC__.invoke('list_directory', { path: d }).then((l) => Object.keys(l[0])), dir);
    assert.equal(keys.join(','), 'name,path,is_dir,size');
    assert.equal(await call(driver, 'get_file_name', { path: path.join(dir, 'a.pdf') }), 'a.pdf');
    assert.equal(await call(driver, 'get_parent_dir', { path: path.join(dir, 'a.pdf') }), dir);
    assert.equal(await call(driver, 'get_parent_dir', { path: '/' }), '/');
    const drives = await call(driver, 'get_drives');
    assert.deepEqual(drives[0], { name: 'Disk (/)', path: '/', is_dir: true, size: 0 });
    const bytes = await call(driver, 'read_pdf_bytes', { path: path.join(dir, 'a.pdf') });
    assert.equal(bytes.length, 9);
    assert.match(await refusal(driver, 'list_directory', { path: path.join(dir, 'nope') }), /^No such file or directory \(os error 2\)$/);
    assert.match(await refusal(driver, 'read_pdf_bytes', { path: dir }), /^Failed to read file: .*\(os error 21\)$/);
  });

  it('drains the pending start-up paths once', async () => {
    // The page itself drained them at start; what it opened came from there.
    assert.deepEqual(await call(app.driver, 'get_pending_files'), []);
  });

  it('saves bytes sent raw or as a JSON array, and refuses a bad array without touching the file', async () => {
    const { driver } = app;
    const target = path.join(dir, 'out.pdf');
    await inPage(driver, (p) => window.__OSTREL_IPC__.invoke('save_file', { path: p, data: new Uint8Array([37, 80, 68, 70]) }), target);
    assert.equal(readFileSync(target, 'latin1'), '%PDF');
    await call(driver, 'save_file', { path: target, data: [1, 2, 3] });
    assert.deepEqual([...readFileSync(target)], [1, 2, 3]);
    const bad = path.join(dir, 'bad.pdf');
    assert.match(await refusal(driver, 'save_file', { path: bad, data: [1, 256] }), /^Cannot run `save_file`: argument `data` must hold whole numbers from 0 to 255, not the number 256 at position 1$/);
    assert.match(await refusal(driver, 'save_file', { path: bad, data: [1, 'x'] }), /^Cannot run `save_file`: argument `data` must hold whole numbers from 0 to 255, not the text "x" at position 1$/);
    assert.match(await refusal(driver, 'save_file', { data: [1] }), /^Cannot run `save_file`: argument `path` is missing$/);
    assert.equal(existsSync(bad), false);
  });

  it('moves 50 MB to the page and back unchanged', async () => {
    const src = path.join(dir, 'big.bin');
    const data = Buffer.alloc(50 * 1024 * 1024);
    for (let i = 0; i < data.length; i += 1) data[i] = (i * 31 + (i >> 13)) & 255;
    writeFileSync(src, data);
    const dst = path.join(dir, 'big.out');
    const length = await inPage(app.driver, async (s, d) => {
      const b = await window.__OSTREL_IPC__.invoke('read_pdf_bytes', { path: s });
      await window.__OSTREL_IPC__.invoke('save_file', { path: d, data: b });
      return b.length;
    }, src, dst);
    assert.equal(length, data.length);
    assert.ok(readFileSync(dst).equals(data));
  });

  it('moves bytes over the memfd bridge, which page code cannot reach, and over the scheme beside it', async () => {
    assert.equal(bridgeLoaded(app.dirs.runtime), true);
    const seen = await inPage(app.driver, () => [typeof window.__ostrelBytesBridge__, Object.getOwnPropertyNames(window).filter((n) => /bytes/i.test(n))]);
    assert.deepEqual(seen, ['undefined', []]);
    // Either side of the size from which the bridge carries the bytes, and both ways at once.
    for (const size of [0, 65536, 65537, 3 * 1024 * 1024]) {
      await roundTrip(app.driver, dir, size, {});
      await roundTrip(app.driver, dir, size, { transport: 'body' });
    }
    // The page may write into what it was given.
    const changed = await inPage(app.driver, async (s) => {
      const b = await window.__OSTREL_IPC__.invoke('read_pdf_bytes', { path: s });
      b[0] = 7;
      return b[0];
    }, path.join(dir, `rt-${3 * 1024 * 1024}.bin`));
    assert.equal(changed, 7);
  });

  it('reads 100 MB without the host listening on any port', async () => {
    const seen = await readWatchingSockets(app.driver, app.dirs.runtime, dir, 100 * 1024 * 1024);
    assert.deepEqual(seen, { length: 100 * 1024 * 1024, listening: [] });
  });

  it('keeps the invoke key from page code that wraps what a request goes through', async () => {
    const small = path.join(dir, 'wrapped-small.bin');
    const large = path.join(dir, 'wrapped-large.bin');
    writeFileSync(small, Buffer.alloc(100, 1));
    writeFileSync(large, Buffer.alloc(200 * 1024, 2));
    const seen = await inPage(app.driver, async (small, large, out) => {
      const seen = [];
      const stringify = JSON.stringify;
      // A request of the bridge's, or the record of its headers, names our scheme or header.
      const ours = (v) => {
        try {
          return /Ostrel-|ipc:\/\//.test(`${stringify(v)} ${String(v)}`);
        } catch {
          return false;
        }
      };
      const restore = [];
      const apply = Reflect.apply;
      const wrap = (owner, name, label) => {
        const original = owner[name];
        owner[name] = function (...a) {
          if (ours(a) || ours(this)) seen.push(label);
          return apply(original, this, a);
        };
        restore.push(() => { owner[name] = original; });
      };
      wrap(window, 'fetch', 'fetch');
      for (const m of ['json', 'text', 'arrayBuffer']) wrap(Response.prototype, m, `Response.${m}`);
      wrap(Headers.prototype, 'get', 'Headers.get');
      wrap(JSON, 'stringify', 'JSON.stringify');
      wrap(JSON, 'parse', 'JSON.parse');
      wrap(Object, 'assign', 'Object.assign');
      wrap(Function.prototype, 'call', 'Function.call');
      wrap(Function.prototype, 'apply', 'Function.apply');
      // What fetch reads of its arguments and finds missing, it looks up on Object.prototype.
      for (const field of ['cache', 'credentials', 'integrity', 'keepalive', 'mode', 'priority', 'redirect', 'referrer',
        'referrerPolicy', 'signal', 'window', 'duplex', Symbol.iterator]) {
        Object.defineProperty(Object.prototype, field, {
          configurable: true,
          get() {
            if (ours(this)) seen.push(`Object.prototype[${String(field)}]`);
            return undefined;
          },
        });
        restore.push(() => { delete Object.prototype[field]; });
      }
      const ipc = window.__OSTREL_IPC__;
      try {
        for (const opts of [{}, { transport: 'body' }]) {
          await ipc.invoke('get_file_name', { path: small }, opts);
          for (const file of [small, large]) {
            const bytes = await ipc.invoke('read_pdf_bytes', { path: file }, opts);
            await ipc.invoke('save_file', { path: out, data: bytes }, opts);
          }
          await ipc.invoke('no_such_command', {}, opts).catch(() => null);
        }
      } finally {
        // Undone before anything else, which would otherwise trip over the wrappers.
        const done = [...restore].reverse();
        for (const undo of done) undo();
      }
      return seen;
    }, small, large, path.join(dir, 'wrapped.out'));
    assert.deepEqual(seen, []);
    assert.ok(readFileSync(path.join(dir, 'wrapped.out')).equals(readFileSync(large)));
  });

  it('refuses unknown names and plugin commands outside the capability', async () => {
    const { driver } = app;
    assert.equal(await refusal(driver, 'Get_Drives'), 'Command Get_Drives not found');
    for (const key of ['plugin:shell|open', 'plugin:updater|install', 'plugin:window|set_size']) {
      assert.equal(await refusal(driver, key, { path: 'https://example.invalid' }), `Command ${key} not allowed by ACL`);
    }
    assert.equal(await call(driver, 'plugin:window|is_maximized', { label: 'main' }), false);
  });

  it('refuses a request without the invoke key', async () => {
    const status = await inPage(app.driver, async () => {
      const r = await fetch('ipc://localhost/get_drives', { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
      return [r.status, await r.json()];
    });
    assert.equal(status[0], 403);
    assert.match(status[1], /invalid invoke key/);
  });

  it('delivers events to the listeners registered at that moment', async () => {
    const seen = await inPage(app.driver, async () => {
      const ipc = window.__OSTREL_IPC__;
      const got = [];
      const handler = ipc.transformCallback((e) => got.push(e.payload));
      const id = await ipc.invoke('plugin:event|listen', { event: 'probe', target: { kind: 'Any' }, handler });
      await ipc.invoke('plugin:event|emit', { event: 'probe', payload: ['x'] });
      await new Promise((r) => setTimeout(r, 300));
      await ipc.invoke('plugin:event|unlisten', { event: 'probe', eventId: id });
      await ipc.invoke('plugin:event|emit', { event: 'probe', payload: ['late'] });
      await new Promise((r) => setTimeout(r, 300));
      return got;
    });
    assert.deepEqual(seen, [['x']]);
  });
});

describe('without the byte bridge module beside the executable', () => {
  let display;
  let app;
  let dir;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'ostrel-no-bridge-'));
    mkdirSync(path.join(dir, 'bin'));
    copyFileSync(BINARY, path.join(dir, 'bin/ostrel'));
    display = await startDisplay();
    app = await startOstrel({ display: display.display, binary: path.join(dir, 'bin/ostrel') });
    await waitForPage(app.driver);
  });

  after(async () => {
    await app?.end();
    await display?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it('moves bytes over the scheme as before', async () => {
    assert.equal(bridgeLoaded(app.dirs.runtime), false);
    for (const size of [65537, 3 * 1024 * 1024]) await roundTrip(app.driver, dir, size, {});
  });

  it('reads 100 MB without the host listening on any port', async () => {
    const seen = await readWatchingSockets(app.driver, app.dirs.runtime, dir, 100 * 1024 * 1024);
    assert.deepEqual(seen, { length: 100 * 1024 * 1024, listening: [] });
  });
});
