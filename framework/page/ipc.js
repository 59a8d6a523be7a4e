// Page side of the host bridge, injected at document start. The invoke key lives only in this closure.
(() => {
  // The web process module's bridge, which moves byte arrays as memfds: taken into this closure and off
  // the window before any page code runs; used only when it speaks this script's version. Without it
  // the bytes travel over the IPC scheme alone.
  const bridge = (() => {
    const b = window.__ostrelBytesBridge__;
    try {
      delete window.__ostrelBytesBridge__;
    } catch {
      return null;
    }
    if (!b || b.version !== 1 || typeof b.take !== 'function' || typeof b.put !== 'function') return null;
    return { take: b.take, put: b.put };
  })();
  if (window.__OSTREL_IPC__) return;
  const KEY = '__OSTREL_INVOKE_KEY__';
  const callbacks = new Map();
  let nextCallback = 1;

  function transformCallback(callback, once) {
    const id = nextCallback++;
    callbacks.set(id, { callback, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.callback(payload);
    } catch (e) {
      console.error(e);
    }
  }

  function isBytes(v) {
    return v instanceof Uint8Array || v instanceof ArrayBuffer;
  }

  const HELD_TYPE = 'application/vnd.ostrel.bytes+json';

  // Byte arguments above this size go over the bridge (the host holds answers above the same size for
  // it); measured, smaller ones are as fast in the request body.
  const BRIDGE_ABOVE = 64 * 1024;

  // `options.transport` "body" keeps byte arrays off the bridge, both ways, as without the module;
  // "json" has a byte answer come as an array of numbers. Only the benchmark and the tests set it.
  async function invoke(cmd, args, options) {
    const opts = options || {};
    const transport = opts.transport || (bridge !== null ? 'bridge' : 'body');
    const useBridge = bridge !== null && transport === 'bridge';
    const headers = { 'Ostrel-Invoke-Key': KEY, 'Ostrel-Bytes-Transport': transport };
    let body;
    const all = args && typeof args === 'object' ? args : {};
    const binaryKey = Object.keys(all).find((k) => isBytes(all[k]));
    if (binaryKey !== undefined) {
      // One byte array travels as the raw body; the other arguments ride in a header.
      const rest = {};
      for (const k of Object.keys(all)) if (k !== binaryKey) rest[k] = all[k];
      headers['Content-Type'] = 'application/octet-stream';
      headers['Ostrel-Binary-Key'] = binaryKey;
      headers['Ostrel-Args'] = encodeURIComponent(JSON.stringify(rest));
      const bytes = all[binaryKey] instanceof Uint8Array ? all[binaryKey] : new Uint8Array(all[binaryKey]);
      // null: the module could not hand these bytes over; they take the scheme as before.
      const sent = useBridge && bytes.length > BRIDGE_ABOVE ? bridge.put(KEY, bytes) : null;
      if (sent) {
        headers['Ostrel-Upload-Id'] = await sent;
      } else {
        body = bytes;
        // The host reads a body it knows the size of into place at once.
        headers['Ostrel-Body-Size'] = String(bytes.length);
      }
    } else {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(all);
    }
    const response = await fetch('ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST', headers, body });
    const type = response.headers.get('Content-Type') || '';
    let value;
    if (response.ok && type.startsWith(HELD_TYPE)) {
      const { token, size } = await response.json();
      value = await bridge.take(KEY, token);
      if (value.length !== size) throw 'byte transfer was cut short';
    } else if (type.startsWith('application/octet-stream')) {
      value = new Uint8Array(await response.arrayBuffer());
    } else {
      const text = await response.text();
      value = text.length ? JSON.parse(text) : null;
    }
    if (!response.ok) throw value;
    return value;
  }

  Object.defineProperty(window, '__OSTREL_IPC__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
