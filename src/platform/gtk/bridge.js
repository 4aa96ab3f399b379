// Injected into our own page at document start: the page's only way to reach the back end.
// invoke(cmd, args) -> Promise of the reply (rejects with the back end's error text as it stands);
// listen(event, handler) -> Promise of an unlisten function. Payloads cross as JSON text so that
// object member order survives.
(() => {
  const handlers = new Map();  // event name -> Set of handlers
  const post = (cmd, args) =>
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args: args ?? {} }));

  const invoke = (cmd, args) =>
    post(cmd, args).then(
      (text) => (text === undefined || text === null ? null : JSON.parse(text)),
      (error) => Promise.reject(error && error.message !== undefined ? error.message : String(error)));

  const listen = (event, handler) => {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event).add(handler);
    // Tells the shell someone listens, so files of the launch that started the app reach the page.
    return post('shell:listen', { event }).catch(() => {}).then(() => () => {
      const set = handlers.get(event);
      if (set) set.delete(handler);
    });
  };

  const dispatch = (event, payloadText) => {
    const set = handlers.get(event);
    if (!set) return;
    const payload = JSON.parse(payloadText);
    for (const handler of [...set]) {
      try { handler(payload); } catch (error) { console.error(error); }
    }
  };

  Object.defineProperty(window, '__QUENBLY_IPC__', {
    value: Object.freeze({ invoke, listen, dispatch }),
    writable: false,
    configurable: false,
  });
})();
