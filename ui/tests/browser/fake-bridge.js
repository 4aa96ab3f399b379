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

  // Runs report progress like the back end: 4, 36, 84, then done (or error for names listed
  // in `failing`). `hold()` stops every image at 36 % until `release()`.
  const run = { failing: [], held: null, delayMs: 5, uploadFailing: [], publicBase: 'https://cdn.example.com' }
  const pause = (ms) => new Promise((r) => setTimeout(r, ms))
  const emit = (name, payload) => {
    for (const handler of [...(listeners.get(name) || [])]) handler(JSON.parse(JSON.stringify(payload)))
  }

  async function compressBatch({ images, outputDir, jobId }) {
    const event = `compress-progress:${jobId}`
    const progress = (img, status, value, extra = {}) =>
      emit(event, { id: img.id, status, progress: value, compressed_size: 0, ratio: 0, temp_path: '', error: null, ...extra })
    for (const img of images) {
      progress(img, 'compressing', 4)
      await pause(run.delayMs)
      progress(img, 'compressing', 36)
    }
    if (run.held) await run.held.promise
    const results = []
    for (const img of images) {
      await pause(run.delayMs)
      progress(img, 'compressing', 84)
      if (run.failing.includes(img.name)) {
        progress(img, 'error', 100, { error: 'Unsupported format: gif' })
        continue
      }
      const size = Math.round(img.original_size * 0.38)
      const temp_path = `${outputDir ?? img.path.slice(0, img.path.lastIndexOf('/'))}/${img.name}`
      const result = { id: img.id, compressed_size: size, ratio: 1 - size / img.original_size, temp_path }
      progress(img, 'done', 100, result)
      results.push(result)
    }
    return results
  }

  async function uploadBatch({ files, jobId }) {
    for (const file of files) {
      const event = `upload-progress:${jobId}`
      emit(event, { id: file.id, status: 'uploading', objectKey: '', publicUrl: null, error: null })
      await pause(run.delayMs)
      if (run.uploadFailing.includes(file.originalName)) {
        emit(event, { id: file.id, status: 'error', objectKey: '', publicUrl: null, error: 'AccessDenied: bucket policy' })
      } else {
        const objectKey = `2025/01/02/${file.originalName}`
        // Public addresses carry the key percent-encoded piece by piece, as the back end builds them.
        const path = objectKey.split('/').map(encodeURIComponent).join('/')
        emit(event, { id: file.id, status: 'done', objectKey, publicUrl: `${run.publicBase}/${path}`, error: null })
      }
    }
    return null
  }

  const handlers = {
    compress_batch: compressBatch,
    upload_batch: uploadBatch,
    reveal_in_folder: () => null,
    test_upload_provider_connection: ({ provider }) =>
      provider.bucket
        ? { success: true, message: `Bucket ${provider.bucket} is reachable`, resolvedEndpoint: provider.endpoint || 'https://s3.us-east-1.amazonaws.com', resolvedRegion: provider.region }
        : { success: false, message: 'Upload bucket is required', resolvedEndpoint: '', resolvedRegion: '' },
    'shell:scale_factor': () => 1,
    'shell:file_exists': ({ path }) => path === '/out',
    'shell:choose_directory': () => null,
    'shell:ask_dialog': () => false,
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

  // Commands named in session storage under GATE_KEY (comma-separated) wait for openGate(): set
  // before a reload, they hold the page's start-up at that command.
  const GATE_KEY = 'fake-bridge-gated'
  let openGate
  const gate = new Promise((r) => (openGate = r))
  const gated = (cmd) => (sessionStorage.getItem(GATE_KEY) || '').split(',').includes(cmd)

  window.__QUENBLY_IPC__ = {
    async invoke(cmd, args) {
      calls.push({ cmd, args })
      if (gated(cmd)) await gate
      return later((resolve, reject) => {
        if (cmd in failures) return reject(failures[cmd])
        if (cmd in answers) return resolve(copy(answers[cmd]))
        const handler = handlers[cmd]
        if (!handler) return reject(`command ${cmd} not found`)
        Promise.resolve(handler(args)).then((value) => resolve(copy(value)), reject)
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
    emit,
    run,
    gate: (cmds) => sessionStorage.setItem(GATE_KEY, cmds.join(',')),
    openGate() {
      sessionStorage.removeItem(GATE_KEY)
      openGate()
    },
    hold() {
      let release
      const promise = new Promise((r) => (release = r))
      run.held = { promise, release }
    },
    release() {
      run.held?.release()
      run.held = null
    },
    /** Events someone listens to right now. */
    listening: () => [...listeners].filter(([, set]) => set.size > 0).map(([name]) => name),
    sent: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    settings: () => JSON.parse(sessionStorage.getItem(SETTINGS_KEY) || 'null'),
    setSettings(doc) {
      sessionStorage.setItem(SETTINGS_KEY, JSON.stringify(doc, null, 2))
    },
    backgrounds: () => calls.filter((c) => c.cmd === 'shell:set_background_color').map((c) => c.args.color),
  }
})()
