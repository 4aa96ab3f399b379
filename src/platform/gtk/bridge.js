// Injected into our own page at document start: the page's only way to reach the back end.
// invoke(cmd, args) -> Promise of the reply (rejects with the back end's error text as it stands);
// listen(event, handler) -> Promise of an unlisten function. Payloads cross as JSON text so that
// object member order survives. The shell delivers events in batches, in the order they were
// sent: one script call per batch, each event handed to its handlers one after another.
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

  // `batchText`: a JSON array of [event name, payload] pairs.
  const dispatchBatch = (batchText) => {
    for (const [event, payload] of JSON.parse(batchText)) {
      const set = handlers.get(event);
      if (!set) continue;
      for (const handler of [...set]) {
        try { handler(payload); } catch (error) { console.error(error); }
      }
    }
  };

  Object.defineProperty(window, '__QUENBLY_IPC__', {
    value: Object.freeze({ invoke, listen, dispatchBatch }),
    writable: false,
    configurable: false,
  });
})();
