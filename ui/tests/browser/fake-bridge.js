// Stands in for the desktop shell's bridge in browser tests. Installed before the page's
// scripts run; offers the same window.__QUENBLY_IPC__ as the shell's injected script
// (invoke / listen, replies asynchronous, failures rejected with the text itself).
// settings.json lives in session storage so that it survives a reload, as the real file would.
;(() => {
  const SETTINGS_KEY = 'fake-bridge-settings'
  const calls = []
  const failures = {}
  const answers = {}

  const pixel =
    'data:image/svg+xml;base64,' +
    btoa('<svg xmlns="http://www.w3.org/2000/svg" width="80" height="80"><rect width="80" height="80" fill="#999"/></svg>')

  const handlers = {
    read_app_config: () => sessionStorage.getItem(SETTINGS_KEY),
    write_app_config: ({ content }) => {
      sessionStorage.setItem(SETTINGS_KEY, content)
      return null
    },
    load_images: ({ paths }) =>
      paths.map((path, i) => ({
        id: `00000000-0000-4000-8000-${String(calls.length * 100 + i).padStart(12, '0')}`,
        path,
        name: path.split('/').pop(),
        format: 'png',
        original_size: 1000 * (i + 1),
        width: 640,
        height: 480,
        thumbnail: pixel,
      })),
    'shell:set_background_color': () => null,
    'shell:start_dragging': () => null,
    'shell:app_version': () => '0.1.0',
    'shell:updater_check': () => null,
  }

  const listeners = new Map()
  const later = (fn) => new Promise((resolve, reject) => setTimeout(() => fn(resolve, reject), 0))
  // Payloads cross as JSON text in the real bridge: copy them the same way.
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)))

  window.__QUENBLY_IPC__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args })
      return later((resolve, reject) => {
        if (cmd in failures) return reject(failures[cmd])
        if (cmd in answers) return resolve(copy(answers[cmd]))
        const handler = handlers[cmd]
        if (!handler) return reject(`command ${cmd} not found`)
        resolve(copy(handler(args)))
      })
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set())
      listeners.get(event).add(handler)
      return later((resolve) => resolve(() => listeners.get(event).delete(handler)))
    },
  }

  window.__fakeBridge = {
    calls,
    /** Makes `cmd` fail with `text` from now on. */
    fail(cmd, text) {
      failures[cmd] = text
    },
    /** Makes `cmd` answer `value` from now on. */
    answer(cmd, value) {
      answers[cmd] = value
    },
    emit(name, payload) {
      for (const handler of [...(listeners.get(name) || [])]) handler(copy(payload))
    },
    settings: () => JSON.parse(sessionStorage.getItem(SETTINGS_KEY) || 'null'),
    setSettings(doc) {
      sessionStorage.setItem(SETTINGS_KEY, JSON.stringify(doc, null, 2))
    },
    backgrounds: () => calls.filter((c) => c.cmd === 'shell:set_background_color').map((c) => c.args.color),
  }
})()
