// The page's window.webshell, for the main world of the application's own top-level pages. The
// shell calls this function with the window's label, whether the window has the dialog service,
// the size of a transfer slice, the transfer path on the application's scheme, and how the
// backend turns a Blob body into a Uint8Array (each backend's transport supplies it).
((LABEL, DIALOGS, SLICE_BYTES, PAYLOAD_PATH, blobBytes) => {
  'use strict';
  if (window.webshell) return;
  const doc = document;
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  // Documents travel beside the messages, on the shell's own URI scheme under a one-time
  // token, in slices of at most SLICE_BYTES, one request each: bytes a command answers are
  // fetched, bytes sent with a call are posted. Between two slices the script waits for a frame,
  // so the page keeps painting during a transfer of hundreds of megabytes (the web process
  // handles each response in small pieces on its main thread). Taken now, before the page's own
  // scripts could replace them.
  const fetchNative = window.fetch.bind(window);
  const frameRequest = window.requestAnimationFrame.bind(window);
  const timer = window.setTimeout.bind(window);
  const textOf = (e) => (typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e));
  const sliceUrl = (token, offset) => new URL(PAYLOAD_PATH + encodeURIComponent(token) + '/' + offset, location.href).href;
  // The next frame; a hidden page gets no frames, so a timer ends the wait too.
  const nextFrame = () => new Promise((resolve) => {
    frameRequest(() => resolve());
    timer(resolve, 50);
  });
  const fetchBytes = async (token, size) => {
    if (!Number.isSafeInteger(size) || size < 0) throw 'the shell announced no size for its bytes';
    let whole = null;
    let offset = 0;
    do {
      if (offset > 0) await nextFrame();
      const response = await fetchNative(sliceUrl(token, offset), { cache: 'no-store' });
      if (!response.ok) throw await response.text();
      const slice = await response.arrayBuffer();
      if (offset === 0 && slice.byteLength === size) return slice;
      if (slice.byteLength === 0 || offset + slice.byteLength > size) throw 'the shell sent a slice that does not fit';
      if (whole === null) whole = new Uint8Array(size);
      whole.set(new Uint8Array(slice), offset);
      offset += slice.byteLength;
    } while (offset < size);
    return whole.buffer;
  };
  // A Blob is turned into bytes as the backend says (blobBytes).
  const bytesOf = async (body) => {
    if (body instanceof Blob) return blobBytes(body);
    if (body instanceof ArrayBuffer) return new Uint8Array(body);
    if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
    throw 'the body must be a Blob, an ArrayBuffer or a typed array';
  };
  // Each slice goes as a view on the body (its Content-Length is its own size); the reply of
  // the last one is the command's.
  const sendBody = async (token, bytes) => {
    let offset = 0;
    for (;;) {
      if (offset > 0) await nextFrame();
      const slice = bytes.subarray(offset, offset + SLICE_BYTES);
      const response = await fetchNative(sliceUrl(token, offset), { method: 'POST', body: slice, cache: 'no-store' });
      const text = await response.text();
      if (!response.ok) throw text;
      const reply = JSON.parse(text);
      if (!reply.ok) throw String(reply.error);
      offset += slice.byteLength;
      if (offset < bytes.byteLength) continue;
      if (typeof reply.bytes === 'string') return fetchBytes(reply.bytes, reply.size);
      return reply.value === undefined ? null : reply.value;
    }
  };

  const call = (msg) => new Promise((resolve, reject) => {
    const id = nextCall++;
    let text;
    try { text = JSON.stringify({ id, msg }); } catch (e) {
      reject(String(e && e.message !== undefined ? e.message : e));
      return;
    }
    pending.set(id, { resolve, reject });
    doc.dispatchEvent(new CustomEvent('webshell:request', { detail: text }));
  });

  doc.addEventListener('webshell:response', (e) => {
    if (typeof e.detail !== 'string') return;
    let data;
    try { data = JSON.parse(e.detail); } catch (_) { return; }
    const waiting = pending.get(data.id);
    if (!waiting) return;
    pending.delete(data.id);
    const reply = data.reply || {};
    if (reply.ok && typeof reply.bytes === 'string') {
      fetchBytes(reply.bytes, reply.size).then(waiting.resolve, (e) => waiting.reject(textOf(e)));
    } else if (reply.ok) waiting.resolve(reply.value === undefined ? null : reply.value);
    else waiting.reject(String(reply.error));
  });

  doc.addEventListener('webshell:event', (e) => {
    if (typeof e.detail !== 'string') return;
    let data;
    try { data = JSON.parse(e.detail); } catch (_) { return; }
    const handlers = listeners.get(data.event);
    if (!handlers) return;
    for (const [id, handler] of [...handlers]) {
      try {
        handler({ event: data.event, id, payload: data.payload });
      } catch (error) {
        console.error(error);
      }
    }
  });

  const listen = async (event, handler) => {
    if (typeof handler !== 'function') throw 'event.listen: the handler must be a function';
    await call({ op: 'event:listen', event });
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    let active = true;
    return async () => {
      if (!active) return;
      active = false;
      const handlers = listeners.get(event);
      if (handlers) {
        handlers.delete(id);
        if (handlers.size === 0) listeners.delete(event);
      }
      await call({ op: 'event:unlisten', event });
    };
  };

  const nothing = () => undefined;
  const api = {
    invoke: (command, args = {}, body = undefined) => (body === undefined
      ? call({ op: 'invoke', command, args })
      : bytesOf(body)
        .then((bytes) => call({ op: 'invoke', command, args, body: bytes.byteLength })
          .then((token) => sendBody(token, bytes)))
        .catch((e) => { throw textOf(e); })),
    event: {
      listen,
      emit: (event, payload = null) =>
        call({ op: 'event:emit', event, payload: payload === undefined ? null : payload })
          .then(nothing),
    },
    window: {
      label: LABEL,
      setTitle: (title) => call({ op: 'window:set-title', title }).then(nothing),
      startDragging: () => call({ op: 'window:start-dragging' }).then(nothing),
      toggleMaximize: () => call({ op: 'window:toggle-maximize' }).then(nothing),
      print: (options = {}) => call({ op: 'webview:print', options }).then(nothing),
    },
  };
  if (DIALOGS) {
    api.dialog = {
      open: (options = {}) => call({ op: 'dialog:open', options }),
      save: (options = {}) => call({ op: 'dialog:save', options }),
      ask: (message, options = {}) =>
        call({ op: 'dialog:message', kind: 'ask', message, options }),
    };
    Object.freeze(api.dialog);
  }
  Object.freeze(api.event);
  Object.freeze(api.window);
  Object.defineProperty(window, 'webshell', { value: Object.freeze(api), enumerable: true });
})
