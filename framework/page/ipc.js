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

  // Byte arrays above this size move as concurrent parts (see the host's IPC scheme).
  const PARTED_ABOVE = 2 * 1024 * 1024;
  const PARTED_TYPE = 'application/vnd.ostrel.bytes+json';

  function partSize(total) {
    return Math.max(1024 * 1024, Math.ceil(total / 16));
  }

  function post(path, headers, body) {
    return fetch('ipc://localhost/' + path, {
      method: 'POST',
      headers: Object.assign({ 'Ostrel-Invoke-Key': KEY }, headers),
      body,
    });
  }

  async function fetchParted(id, size) {
    const out = new Uint8Array(size);
    const step = partSize(size);
    const parts = [];
    for (let offset = 0; offset < size; offset += step) {
      const length = Math.min(step, size - offset);
      parts.push(
        post('__ostrel_bytes__', { 'Ostrel-Part': `${id} ${offset} ${length}` }).then(async (r) => {
          if (!r.ok) throw await r.json();
          out.set(new Uint8Array(await r.arrayBuffer()), offset);
        }),
      );
    }
    await Promise.all(parts);
    return out;
  }

  // Each part in flight is copied a few times on its way out of the web process, so only a few go at
  // once: the memory a send needs stays near the bytes themselves.
  const UPLOAD_PART = 4 * 1024 * 1024;
  const UPLOADS_IN_FLIGHT = 4;

  async function sendParted(bytes) {
    const id = Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, '0')).join('');
    let next = 0;
    async function sendNext() {
      while (next < bytes.length) {
        const offset = next;
        next = Math.min(offset + UPLOAD_PART, bytes.length);
        const slice = bytes.subarray(offset, next);
        const r = await post('__ostrel_upload__', { 'Ostrel-Upload': `${id} ${offset} ${bytes.length}`, 'Content-Type': 'application/octet-stream' }, slice);
        if (!r.ok) throw await r.json();
      }
    }
    await Promise.all(Array.from({ length: UPLOADS_IN_FLIGHT }, sendNext));
    return id;
  }

  // Byte arguments above this size go over the bridge (the host holds answers above the same size for
  // it); measured, smaller ones are as fast in the request body.
  const BRIDGE_ABOVE = 64 * 1024;

  // `options.transport` picks how a byte answer travels over the scheme ("json", "stream", "parts");
  // `options.bridge` false keeps byte arrays off the bridge, `options.partedSend` false sends a byte
  // argument as one body. Only the benchmark sets them.
  async function invoke(cmd, args, options) {
    const opts = options || {};
    const headers = { 'Ostrel-Invoke-Key': KEY };
    const useBridge = bridge !== null && opts.bridge !== false && !opts.transport && opts.partedSend !== false;
    if (opts.transport) headers['Ostrel-Bytes-Transport'] = opts.transport;
    else if (useBridge) headers['Ostrel-Bytes-Transport'] = 'bridge';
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
      } else if (bytes.length > PARTED_ABOVE && opts.partedSend !== false) {
        headers['Ostrel-Upload-Id'] = await sendParted(bytes);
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
    if (response.ok && type.startsWith(PARTED_TYPE)) {
      const { id, url, token, size } = await response.json();
      if (token) {
        value = await bridge.take(KEY, token);
        if (value.length !== size) throw 'byte transfer was cut short';
      } else if (url) {
        const r = await fetch(url, { cache: 'no-store' });
        if (!r.ok) throw 'byte transfer failed';
        // arrayBuffer(), not a reader into a buffer of `size`: measured, the reader's pieces linger until
        // collected and took the web process to 2.4-2.7x the bytes, for no clear gain in time.
        value = new Uint8Array(await r.arrayBuffer());
        if (value.length !== size) throw 'byte transfer was cut short';
      } else {
        value = await fetchParted(id, size);
      }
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
