// Page side of the host bridge, injected at document start, before any page code runs.
//
// The invoke key lives only in this closure and leaves it only inside the requests it signs. Everything
// those requests go through is taken into the closure here, before page code can replace it: `fetch`,
// the bridge module's functions, and what reads the answers. Page code that wraps a global afterwards
// (window.fetch, Response.prototype.json, Object.assign, ...) is never called with the key or with a
// request of ours. What page code can still do is call `invoke` itself, as the page is meant to.
(() => {
  // The protocol's names and limits, written here by the build from framework/ipc_protocol.hpp.
  const PROTOCOL = __OSTREL_PROTOCOL__;
  const KEY = '__OSTREL_INVOKE_KEY__';

  // Bound now: later calls go to the browser's own functions whatever page code puts in their place.
  const uncurry = (f) => f.call.bind(f);
  const fetchNative = window.fetch.bind(window);
  const responseArrayBuffer = uncurry(Response.prototype.arrayBuffer);
  const responseText = uncurry(Response.prototype.text);
  const responseOk = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, 'ok').get);
  const responseHeaders = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get);
  const headersGet = uncurry(Headers.prototype.get);
  const stringStartsWith = uncurry(String.prototype.startsWith);
  const parseJson = JSON.parse;
  const stringifyJson = JSON.stringify;
  const encode = encodeURIComponent;
  const objectKeys = Object.keys;
  const NativeUint8Array = Uint8Array;
  const NativeArrayBuffer = ArrayBuffer;

  // The web process module's bridge, which moves byte arrays as memfds: taken into this closure and off
  // the window before any page code runs; used only when it speaks this script's version. Without it
  // the bytes travel in the scheme's bodies.
  const bridge = (() => {
    const b = window[PROTOCOL.bridge_global];
    try {
      delete window[PROTOCOL.bridge_global];
    } catch {
      return null;
    }
    if (!b || b.version !== PROTOCOL.bridge_version || typeof b.take !== 'function' || typeof b.put !== 'function') return null;
    return { take: b.take, put: b.put };
  })();
  if (window.__OSTREL_IPC__) return;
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
    return v instanceof NativeUint8Array || v instanceof NativeArrayBuffer;
  }

  const { header, transport: transports, type } = PROTOCOL;

  // `options.transport` "body" keeps byte arrays off the bridge, both ways, as without the module;
  // "json" has a byte answer come as an array of numbers. Only the benchmark and the tests set it.
  async function invoke(cmd, args, options) {
    const asked = options && options.transport;
    const transport = asked === transports.body || asked === transports.json ? asked
      : bridge !== null ? transports.bridge : transports.body;
    const useBridge = transport === transports.bridge;
    // Without a prototype, as is the request's init below: fetch reads their fields, and what it finds
    // missing it would look up on Object.prototype, where page code may have put a getter.
    const headers = Object.create(null);
    headers[header.invoke_key] = KEY;
    headers[header.transport] = transport;
    let body;
    const all = args && typeof args === 'object' ? args : {};
    const binaryKey = objectKeys(all).find((k) => isBytes(all[k]));
    if (binaryKey !== undefined) {
      // One byte array travels as the raw body; the other arguments ride in a header.
      const rest = {};
      for (const k of objectKeys(all)) if (k !== binaryKey) rest[k] = all[k];
      headers['Content-Type'] = type.bytes;
      headers[header.binary_key] = binaryKey;
      headers[header.args] = encode(stringifyJson(rest));
      const bytes = all[binaryKey] instanceof NativeUint8Array ? all[binaryKey] : new NativeUint8Array(all[binaryKey]);
      // null: the module could not hand these bytes over; they take the scheme instead.
      const sent = useBridge && bytes.length > PROTOCOL.bridge_above ? bridge.put(KEY, bytes) : null;
      if (sent) {
        headers[header.upload_id] = await sent;
      } else {
        body = bytes;
        // The host reads a body it knows the size of into place at once.
        headers[header.body_size] = '' + bytes.length;
      }
    } else {
      headers['Content-Type'] = type.json;
      body = stringifyJson(all);
    }
    const init = Object.create(null);
    init.method = 'POST';
    init.headers = headers;
    init.body = body;
    const response = await fetchNative(PROTOCOL.scheme_url + encode(cmd), init);
    const ok = responseOk(response);
    const answerType = headersGet(responseHeaders(response), 'Content-Type') || '';
    let value;
    if (ok && stringStartsWith(answerType, type.held)) {
      const { token, size } = parseJson(await responseText(response));
      value = await bridge.take(KEY, token);
      if (value.length !== size) throw 'byte transfer was cut short';
    } else if (stringStartsWith(answerType, type.bytes)) {
      value = new NativeUint8Array(await responseArrayBuffer(response));
    } else {
      const text = await responseText(response);
      value = text.length ? parseJson(text) : null;
    }
    if (!ok) throw value;
    return value;
  }

  Object.defineProperty(window, '__OSTREL_IPC__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
