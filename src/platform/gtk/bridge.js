// Injected into our own page at document start: the page's only way to reach the back end.
// invoke(cmd, args) -> Promise of the reply (rejects with the back end's error text as it stands);
// listen(event, handler) -> Promise of an unlisten function. Payloads cross as JSON text so that
// object member order survives. The shell delivers events in batches, in the order they were
// sent: one script call per batch, each event handed to its handlers one after another.
(() => {
  const handlers = new Map();  // event name -> Set of handlers
  const post = (cmd, args) =>
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args: args ?? {} }));

  // A long list arrives in pieces, JSON texts of consecutive elements: each is parsed in a task
  // of its own, so the page draws frames between them.
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
  const joined = async (pieces) => {
    const list = [];
    for (const piece of pieces) {
      if (list.length > 0) await nextTask();
      for (const element of JSON.parse(piece)) list.push(element);
    }
    return list;
  };

  const invoke = (cmd, args) =>
    post(cmd, args).then(
      (reply) => (reply === undefined || reply === null ? null : Array.isArray(reply) ? joined(reply) : JSON.parse(reply)),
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
