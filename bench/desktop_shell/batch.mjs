// The big-batch scenario of the desktop-shell bench: N images dropped on a fresh app, the
// default workflow run into an empty folder from the run button, then the list scrolled. The
// engine's pace is read from the output folder, the page's from its own frames.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { waitFor } from '../../tests/e2e/harness.mjs'
import { wallNow } from './app_session.mjs'
import { cpuSeconds, processTree } from './processes.mjs'
import { writeSampleImages } from './sample_images.mjs'

const corpus = path.join(import.meta.dirname, '..', '..', '..', 'shared', 'corpus')
const SAMPLE_MS = 250
const SCROLL_FRAMES = 180
const SCROLL_STEP_PX = 240

/** A few real photos from the shared corpus (none when it is absent): large JPEGs and PNGs. */
function realPhotos() {
  const pick = (folder, test) => {
    const dir = path.join(corpus, folder)
    return fs.existsSync(dir) ? fs.readdirSync(dir).filter(test).sort().map((name) => path.join(dir, name)) : []
  }
  return [...pick('jpeg', (n) => n.startsWith('photo_')), ...pick('kodak', (n) => /^kodim0[1-8]\.png$/.test(n))]
}

// Every frame's start and length, and the moments the list shows all images, the run button is
// pressed, compress_batch is sent, its first progress event arrives, a row in view first shows
// its image started and the page shows the run done; all in the page's performance time.
const instrumentScript = `
  const expected = String(arguments[0])
  const b = (window.__bench = { frames: [], listShownAt: null, clickAt: null, requestAt: null, firstEventAt: null, firstStartAt: null, pageDoneAt: null })
  // When the page sends compress_batch, and when the first of its progress events reaches the page.
  const ipc = window.webkit.messageHandlers.ipc
  const post = ipc.postMessage.bind(ipc)
  ipc.postMessage = (text) => {
    const sent = post(text)
    if (b.requestAt === null && text.startsWith('{"cmd":"compress_batch"')) {
      b.requestAt = performance.now()
      const jobId = JSON.parse(text).args.jobId
      window.__QUENBLY_IPC__.listen('compress-progress:' + jobId, () => (b.firstEventAt ??= performance.now()))
    }
    return sent
  }
  const started = new MutationObserver(() => {
    if (b.clickAt === null || !document.querySelector('[data-testid="file-row"]:not([data-status="pending"])')) return
    b.firstStartAt = performance.now()
    started.disconnect()
  })
  started.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-status'] })
  let last = performance.now()
  const loop = (now) => {
    b.frames.push(last, now - last)
    last = now
    if (b.listShownAt === null && document.querySelector('[data-testid="file-count"]')?.textContent.startsWith(expected)) b.listShownAt = now
    if (b.clickAt !== null && b.pageDoneAt === null && document.querySelector('[data-testid="summary-done"]')) b.pageDoneAt = now
    requestAnimationFrame(loop)
  }
  requestAnimationFrame(loop)
  document.addEventListener('click', (e) => {
    if (b.clickAt === null && e.target.closest('[data-testid="run-button"]')) b.clickAt = performance.now()
  }, true)
  return performance.timeOrigin`

const dropScript = `
  const at = performance.now()
  window.__QUENBLY_IPC__.dispatchBatch(JSON.stringify([['quenbly:open-files', arguments[0]]]))
  return at`

// Opens the workflow drawer, picks "Compress only" (the first, default workflow) and presses the
// drawer's run button.
const runScript = `
  const done = arguments[arguments.length - 1]
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()))
  ;(async () => {
    document.querySelector('[data-testid="workflow-switch"]').click()
    await frame()
    const choice = () => document.querySelectorAll('[data-testid="workflow-drawer"] [data-testid="workflow-choice"]')[0]
    choice().click()
    for (let i = 0; i < 600 && choice().getAttribute('aria-checked') !== 'true'; i++) await frame()
    const run = document.querySelector('[data-testid="workflow-drawer"] [data-testid="run-button"]')
    for (let i = 0; i < 600 && run.disabled; i++) await frame()
    run.click()
    done(null)
  })().catch((error) => done(String(error)))`

// Scrolls the list down a few rows per frame and returns the frames' lengths.
const scrollScript = `
  const [frames, step, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]]
  const list = document.querySelector('[data-testid="file-scroller"]')
  list.scrollTop = 0
  const lengths = []
  let last = null
  const startedAt = performance.now()
  const tick = (now) => {
    if (last !== null) lengths.push(now - last)
    last = now
    if (lengths.length === frames) return done({ startedAt, endedAt: now, lengths })
    list.scrollTop += step
    requestAnimationFrame(tick)
  }
  requestAnimationFrame(tick)`

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = sorted.length >> 1
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const mib = (kib) => kib / 1024

/**
 * The images, in one folder of their own for `asFolder`: moved there, the photos linked. Returns
 * the paths to drop and every image path.
 */
function dropped(folder, paths, asFolder) {
  if (!asFolder) return { drop: paths, images: paths }
  const images = path.join(folder, 'images')
  fs.mkdirSync(images)
  const moved = paths.map((file) => {
    const to = path.join(images, path.basename(file))
    if (file.startsWith(folder)) fs.renameSync(file, to)
    else fs.symlinkSync(file, to)
    return to
  })
  return { drop: [images], images: moved }
}

/** Runs the scenario; returns the one-line result and the lines that explain it. */
export async function runBatch({ appPath, count, coldStart, endStart, asFolder = false }) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-shell-batch-'))
  const out = path.join(folder, 'out')
  fs.mkdirSync(out)
  const photos = realPhotos().slice(0, Math.max(0, count - 1))
  const sample = writeSampleImages(folder, count - photos.length, path.join(path.dirname(appPath), 'quenbly-cli'))
  const { drop, images: paths } = dropped(folder, [...sample.paths, ...photos], asFolder)

  const written = new Map()  // output name -> wall time it first appeared
  const watcher = fs.watch(out, (_, name) => {
    if (name && !written.has(name)) written.set(name, wallNow())
  })
  const web = { peak: 0, peakAt: 0, peakPss: 0 }
  const loads = []
  let sampling = null
  let loadTimer = null
  console.error(`shell: big batch of ${paths.length} images (${photos.length} real photos)`)
  const start = await coldStart()
  try {
    const { driver } = start.session
    await driver.manage().setTimeouts({ script: 3600000 })
    // The upload workflow cannot run without a provider: the drop then only adds, and the run
    // starts from the button as a user starts it.
    await start.session.saveAsInto(out, 'workflow-compress-and-upload')
    const origin = await driver.executeScript(instrumentScript, paths.length)
    const pageTime = (t) => origin + t

    sampling = setInterval(() => {
      const processes = processTree(start.app.pid).filter((p) => p.name === 'WebKitWebProcess')
      const rss = processes.reduce((sum, p) => sum + p.rss, 0)
      if (rss > web.peak) [web.peak, web.peakAt] = [rss, wallNow()]
      web.peakPss = Math.max(web.peakPss, processes.reduce((sum, p) => sum + (p.pss ?? 0), 0))
    }, SAMPLE_MS)
    loadTimer = setInterval(() => loads.push(os.loadavg()[0]), 10000)
    loads.push(os.loadavg()[0])

    const droppedAt = await driver.executeScript(dropScript, drop)
    const bench = () =>
      driver.executeScript('const b = window.__bench; return { listShownAt: b.listShownAt, clickAt: b.clickAt, requestAt: b.requestAt, firstEventAt: b.firstEventAt, firstStartAt: b.firstStartAt, pageDoneAt: b.pageDoneAt }')
    const { listShownAt } = await waitFor(async () => ((await bench()).listShownAt !== null ? bench() : null), 'the list to show every image', 600000)
    console.error(`shell: list shown ${Math.round(listShownAt - droppedAt)} ms after the drop`)
    await sleep(1000)

    // CPU time of the app (the engine runs in it) and of its web process over the run.
    const webPids = () => processTree(start.app.pid).filter((p) => p.name === 'WebKitWebProcess').map((p) => p.pid)
    const cpu = () => ({ app: cpuSeconds(start.app.pid), web: webPids().reduce((sum, pid) => sum + (cpuSeconds(pid) ?? 0), 0) })
    const cpuBefore = cpu()
    const ran = await driver.executeAsyncScript(runScript)
    if (ran) throw new Error(ran)
    const done = await waitFor(async () => {
      await sleep(2000)
      const b = await bench()
      return b.pageDoneAt !== null ? b : null
    }, 'the page to show the run done', 3600000)
    // The last file may land after the page knew: give the folder a moment to settle.
    await sleep(1000)
    const cpuAfter = cpu()
    const files = fs.readdirSync(out).length
    console.error(`shell: run done, ${files} files written; scrolling`)
    const scroll = await driver.executeAsyncScript(scrollScript, SCROLL_FRAMES, SCROLL_STEP_PX)
    loads.push(os.loadavg()[0])

    const frames = await driver.executeScript('return window.__bench.frames')
    let longest = 0
    for (let i = 0; i < frames.length; i += 2) if (frames[i] >= droppedAt && frames[i] <= scroll.endedAt) longest = Math.max(longest, frames[i + 1])
    // The longest frames of each phase, with when each began (ms after the phase began).
    const phases = [
      ['add', droppedAt, done.clickAt],
      ['run', done.clickAt, scroll.startedAt],
      ['scroll', scroll.startedAt, scroll.endedAt],
    ].map(([name, from, to]) => {
      const inPhase = []
      for (let i = 0; i < frames.length; i += 2) if (frames[i] >= from && frames[i] <= to) inPhase.push([frames[i + 1], frames[i] - from])
      inPhase.sort((a, b) => b[0] - a[0])
      const over = inPhase.filter(([length]) => length > 50).length
      return `${name} ${over} over 50 ms, longest ${inPhase.slice(0, 4).map(([length, at]) => `${Math.round(length)} (at ${Math.round(at)})`).join(' ')}`
    })
    const ms = (value) => Math.round(value)
    const phaseOf = (at) =>
      at < done.clickAt ? `${ms(at - droppedAt)} ms after the drop` : at < scroll.startedAt ? `${ms(at - done.clickAt)} ms after the click` : `${ms(at - scroll.startedAt)} ms into the scroll`
    const times = [...written.values()]
    const clickWall = pageTime(done.clickAt)
    const engineDone = Math.max(...times) - clickWall
    const pageDone = done.pageDoneAt - done.clickAt
    const line =
      `batch ${paths.length}: engine done ${ms(engineDone)} ms, page done ${ms(pageDone)} ms, page lag ${ms(pageDone - engineDone)} ms, ` +
      `longest frame ${ms(longest)} ms, median scroll frame ${ms(median(scroll.lengths))} ms, web process peak ${ms(mib(web.peak))} MiB, ` +
      `click to first file ${ms(done.firstEventAt - done.clickAt)} ms`
    const details = [
      `  images: ${paths.length} (${sample.paths.length} copies of ${sample.description}; ${photos.length} photos from the shared corpus)` +
        (asFolder ? ', dropped as one folder' : ', dropped as files'),
      `  default workflow (compress only, built-in save-as preset) into an empty folder; ${files} files written`,
      `  list shown ${ms(listShownAt - droppedAt)} ms after the drop (load_images included)`,
      `  click to first file: to the engine's first image started, as its first progress event reaches the page; after the click, compress_batch was sent at ` +
        `${ms(done.requestAt - done.clickAt)} ms, the first output file was written at ${ms(Math.min(...times) - clickWall)} ms, and the first row in view ` +
        `showed its image started at ${ms(done.firstStartAt - done.clickAt)} ms (the engine takes the largest images first; those rows are further down)`,
      `  CPU time over the run (click to done, plus 1 s): app (the engine) ${(cpuAfter.app - cpuBefore.app).toFixed(1)} s, web process ${(cpuAfter.web - cpuBefore.web).toFixed(1)} s`,
      `  web process peak: RSS ${mib(web.peak).toFixed(1)} MiB ${phaseOf(web.peakAt - origin)}, PSS ${mib(web.peakPss).toFixed(1)} MiB (sampled every ${SAMPLE_MS} ms from the drop)`,
      `  scroll: ${SCROLL_FRAMES} frames of ${SCROLL_STEP_PX} px; longest frame over the drop, the run and the scroll`,
      `  frames by phase, in ms (each starting at ms after the drop, the click, the scroll's start): ${phases.join('; ')}`,
      `  load average (1 min) during the run: ${loads.map((l) => l.toFixed(1)).join(' ')}`,
    ]
    return { line, details }
  } finally {
    clearInterval(sampling)
    clearInterval(loadTimer)
    watcher.close()
    await endStart(start)
    fs.rmSync(folder, { recursive: true, force: true })
  }
}
