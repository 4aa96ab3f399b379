// Stands in for the desktop shell's WebKit bridge in browser tests. Installed before the
// page's scripts run; speaks the same protocol as the shell: JSON text in through
// window.webkit.messageHandlers.quenbly.postMessage, replies and events out through
// window.__quenbly_reply and window.__quenbly_event. settings.json lives in session storage
// so that it survives a reload, as the real file would.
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

  function reply(id, ok, payload) {
    // Asynchronous like the real bridge, and as JSON text.
    setTimeout(() => window.__quenbly_reply(id, ok, JSON.stringify(payload)), 0)
  }

  window.webkit = {
    messageHandlers: {
      quenbly: {
        postMessage(text) {
          const { id, cmd, args } = JSON.parse(text)
          calls.push({ cmd, args })
          if (cmd in failures) return reply(id, false, failures[cmd])
          if (cmd in answers) return reply(id, true, answers[cmd])
          const handler = handlers[cmd]
          if (!handler) return reply(id, false, `unknown command ${cmd}`)
          reply(id, true, handler(args))
        },
      },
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
      window.__quenbly_event(name, JSON.stringify(payload))
    },
    settings: () => JSON.parse(sessionStorage.getItem(SETTINGS_KEY) || 'null'),
    setSettings(doc) {
      sessionStorage.setItem(SETTINGS_KEY, JSON.stringify(doc, null, 2))
    },
    backgrounds: () => calls.filter((c) => c.cmd === 'shell:set_background_color').map((c) => c.args.color),
  }
})()
