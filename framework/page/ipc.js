// Page side of the host bridge, injected at document start. The invoke key lives only in this closure.
(() => {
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

  async function invoke(cmd, args) {
    const headers = { 'Ostrel-Invoke-Key': KEY };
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
      body = all[binaryKey];
    } else {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(all);
    }
    const response = await fetch('ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST', headers, body });
    const type = response.headers.get('Content-Type') || '';
    let value;
    if (type.startsWith('application/octet-stream')) {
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
