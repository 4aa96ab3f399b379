// Stands in for the desktop shell's bridge in browser tests. Installed before the page's
// scripts run; offers the same window.__QUENBLY_IPC__ as the shell's injected script
// (invoke / listen, replies asynchronous, failures rejected with the text itself).
// settings.json lives in session storage so that it survives a reload, as the real file would.
;(() => {
  // React reports every commit to this hook when it is present before React loads: the tests
  // count renders with it.
  let commits = 0
  /** The test-only globals below are not part of the page's own types. */
  const testGlobals = /** @type {any} */ (window)
  testGlobals.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    onCommitFiberRoot: () => void commits++,
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    checkDCE: () => {},
  }

  const SETTINGS_KEY = 'fake-bridge-settings'
  const calls = []
  const failures = {}
  const answers = {}

  const pixel =
    'data:image/svg+xml;base64,' +
    btoa('<svg xmlns="http://www.w3.org/2000/svg" width="80" height="80"><rect width="80" height="80" fill="#999"/></svg>')

  // Runs report progress like the back end: 4, 36, 84, then done (or error for names listed
  // in `failing`). `hold(n)` lets n images start (all by default) and waits at 36 % until
  // `release()` or a cancel_batch of the job; a cancelled job never starts the rest and lists
  // them as pending. `holdUploads(n)` lets an upload send n files and waits until a cancel_batch,
  // after which it sends no more. `manual()` makes the next run wait for `finish()` and send no
  // events.
  const run = {
    failing: [], held: null, uploadHeld: null, delayMs: 5, uploadFailing: [], publicBase: 'https://cdn.example.com', manual: null,
    // Names whose output is not smaller, so the original's bytes are kept.
    kept: [],
    // Names and the size limit's outcome their done payload carries (with its compressed size).
    sizeLimits: {},
    imageSize: { width: 640, height: 480 },
    // File names load_images cannot use, with the reason it gives.
    unusable: {},
  }
  const cancelled = new Set()
  const pause = (ms) => new Promise((r) => setTimeout(r, ms))
  const emit = (name, payload) => {
    for (const handler of [...(listeners.get(name) || [])]) handler(JSON.parse(JSON.stringify(payload)))
  }
  const deferred = () => {
    let resolve
    const promise = new Promise((r) => (resolve = r))
    return { promise, resolve }
  }

  async function compressBatch({ images, outputDir, jobId }) {
    if (run.manual) {
      await run.manual.promise
      return []
    }
    const event = `compress-progress:${jobId}`
    const progress = (img, status, value, extra = {}) =>
      emit(event, { id: img.id, status, progress: value, compressed_size: 0, ratio: 0, temp_path: '', error: null, ...extra })
    const started = []
    const start = async (img) => {
      progress(img, 'compressing', 4)
      await pause(run.delayMs)
      progress(img, 'compressing', 36)
      started.push(img)
    }
    const held = run.held
    for (const img of images.slice(0, held ? held.after : images.length)) await start(img)
    if (held) await held.promise
    if (!cancelled.has(jobId)) for (const img of images.slice(started.length)) await start(img)
    const results = new Map()
    for (const img of started) {
      await pause(run.delayMs)
      progress(img, 'compressing', 84)
      if (run.failing.includes(img.name)) {
        const failure = { id: img.id, compressed_size: 0, ratio: 0, temp_path: '', status: 'error', error: 'Unsupported format: gif' }
        progress(img, 'error', 100, failure)
        results.set(img.id, failure)
        continue
      }
      const limited = run.sizeLimits[img.name]
      const size = limited ? limited.size : run.kept.includes(img.name) ? img.original_size : Math.round(img.original_size * 0.38)
      const temp_path = `${outputDir ?? img.path.slice(0, img.path.lastIndexOf('/'))}/${img.name}`
      const result = { id: img.id, compressed_size: size, ratio: 1 - size / img.original_size, temp_path, status: 'done', error: null }
      if (limited) result.size_limit = limited.outcome
      progress(img, 'done', 100, result)
      results.set(img.id, result)
    }
    return images.map((img) => results.get(img.id) ?? { id: img.id, compressed_size: 0, ratio: 0, temp_path: '', status: 'pending', error: null })
  }

  async function uploadBatch({ files, jobId }) {
    const held = run.uploadHeld
    for (const [index, file] of files.entries()) {
      if (held && index === held.after) await held.promise
      if (cancelled.has(jobId)) break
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

  // Pictures for the compare view, made from a pattern every test can compute: red is x, green
  // is y (both modulo 256), blue 64 for originals (listed paths) and 192 for outputs.
  const listed = new Set()
  const patternPixel = (path, x, y) => [x & 255, y & 255, listed.has(path) ? 64 : 192]
  function renderImage({ path, scale, region }) {
    const { width, height } = run.imageSize
    const r = region ?? { x: 0, y: 0, width, height }
    const w = Math.min(r.width, width - r.x)
    const h = Math.min(r.height, height - r.y)
    const picture = { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) }
    const rgb = new Uint8Array(picture.width * picture.height * 3)
    for (let j = 0; j < picture.height; j++) {
      for (let i = 0; i < picture.width; i++) {
        const [red, green, blue] = patternPixel(path, Math.floor(r.x + (i + 0.5) / scale), Math.floor(r.y + (j + 0.5) / scale))
        rgb.set([red, green, blue], (j * picture.width + i) * 3)
      }
    }
    const format = path.slice(path.lastIndexOf('.') + 1).toLowerCase().replace('jpeg', 'jpg')
    // Where the app serves the pixels once from its own scheme, here a blob holds them.
    const address = URL.createObjectURL(new Blob([rgb], { type: 'application/octet-stream' }))
    return { width, height, format, picture: { ...picture, channels: /** @type {const} */ (3), address } }
  }

  /** @type {Partial<import('../../src/ipc/commands').CommandHandlers>} */
  const handlers = {
    render_image: renderImage,
    compare_images: () => ({ ssim: 0.9731 }),
    prepare_view: () => null,
    compress_batch: compressBatch,
    upload_batch: uploadBatch,
    cancel_batch: ({ jobId }) => {
      cancelled.add(jobId)
      for (const held of [run.held, run.uploadHeld]) held?.resolve()
      run.held = run.uploadHeld = null
      return null
    },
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
      paths.map((path, i) => (listed.add(path), {
        id: `00000000-0000-4000-8000-${String(calls.length * 100 + i).padStart(12, '0')}`,
        path,
        name: path.split('/').pop(),
        format: 'png',
        original_size: 1000 * (i + 1),
        ...run.imageSize,
        thumbnail: pixel,
        error: run.unusable[path.split('/').pop()] ?? null,
      })),
    'shell:set_background_color': () => null,
    'shell:set_window_chrome': () => null,
    'shell:start_dragging': () => null,
    'shell:app_version': () => '0.1.0',
    'shell:updater_source': () => 'self',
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

  testGlobals.__fakeBridge = {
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
    patternPixel,
    hold(after = Infinity) {
      run.held = { ...deferred(), after }
    },
    holdUploads(after) {
      run.uploadHeld = { ...deferred(), after }
    },
    release() {
      run.held?.resolve()
      run.held = null
    },
    manual() {
      run.manual = deferred()
    },
    finish() {
      run.manual?.resolve()
      run.manual = null
    },
    commits: () => commits,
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
