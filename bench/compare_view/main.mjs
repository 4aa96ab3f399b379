// The compare view of the real desktop app on a 24 MP JPEG: time from the click on a finished row
// to the first frame (both pictures drawn), with the decoded rasters not yet cached and cached, and
// not cached after the pointer rested on the row, and frame times while panning at 100 % (tiles arriving as new parts come into view). Runs in a
// private desktop session (bench/compare-view); see bench/README.md.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { parseArgs } from 'node:util'
import { appBinary, startApp, waitFor } from '../../tests/e2e/harness.mjs'
import { processTree } from '../desktop_shell/processes.mjs'

const usage = `usage: bench/compare-view [PATH-TO-quenbly] [OPTIONS]     (default: build/quenbly)

  --opens N       timed openings of each kind (default 5)
  --pan-frames N  frames of panning at 100 % (default 240)
  --out FILE      where the table goes (default bench/results/compare_view.txt)`

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    opens: { type: 'string', default: '5' },
    'pan-frames': { type: 'string', default: '240' },
    out: { type: 'string', default: path.join(import.meta.dirname, '..', 'results', 'compare_view.txt') },
    help: { type: 'boolean', short: 'h', default: false },
  },
})
if (options.help || positionals.length > 0) {
  console.log(usage)
  process.exit(options.help ? 0 : 2)
}
const opens = Number(options.opens)
const panFrames = Number(options['pan-frames'])
if (!(opens >= 1 && panFrames >= 10)) throw new Error('--opens must be at least 1 and --pan-frames at least 10')
if (!appBinary || !fs.existsSync(appBinary)) throw new Error(`no app binary at ${appBinary}: build first`)

const REST_MS = 300

// From a click on the first row to the frame after both pictures are on the stage, in the page's
// own clock. With \`restMs\`, the pointer first rests that long on the row, as a user's does while
// aiming (the app starts decoding ahead then).
const openScript = `
  const [restMs, done] = [arguments[0], arguments[arguments.length - 1]]
  const row = document.querySelector('[data-testid="file-row"]')
  if (restMs > 0) row.dispatchEvent(new PointerEvent('pointerover', { bubbles: true, pointerType: 'mouse', isPrimary: true }))
  setTimeout(() => {
    const started = performance.now()
    row.click()
    const check = () => {
      if (document.querySelector('[data-testid="compare-stage"][data-ready]')) requestAnimationFrame(() => done(performance.now() - started))
      else requestAnimationFrame(check)
    }
    requestAnimationFrame(check)
  }, restMs)`

const closeScript = `
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`

// Drags the picture by a few pixels every frame with pointer events on the stage, and records
// when each frame starts and how many rendered pictures (tiles) arrived meanwhile.
const panScript = `
  const done = arguments[arguments.length - 1]
  const frames = arguments[0]
  // Rendered pictures are fetched from the app's own scheme; count those that arrive.
  let arrived = 0
  const fetchBefore = window.fetch
  window.fetch = (...args) => fetchBefore(...args).then((response) => {
    if (String(args[0]).includes('/rendered/')) arrived++
    return response
  })
  const stage = document.querySelector('[data-testid="compare-stage"]')
  const box = stage.getBoundingClientRect()
  const at = { x: box.left + box.width * 0.7, y: box.top + box.height * 0.7 }
  const pointer = (type) => stage.dispatchEvent(new PointerEvent(type, {
    bubbles: true, pointerId: 7, pointerType: 'mouse', isPrimary: true, button: 0, buttons: 1, clientX: at.x, clientY: at.y }))
  pointer('pointerdown')
  const times = []
  const step = (now) => {
    times.push(now)
    if (times.length > frames) {
      pointer('pointerup')
      window.fetch = fetchBefore
      done({ frames: times.slice(1).map((t, i) => t - times[i]), arrived })
      return
    }
    at.x -= 9
    at.y -= 6
    if (at.x < box.left + 40) at.x = box.left + box.width * 0.9
    if (at.y < box.top + 40) at.y = box.top + box.height * 0.9
    pointer('pointermove')
    requestAnimationFrame(step)
  }
  requestAnimationFrame(step)`

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = sorted.length >> 1
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))]
const pad = (text, width) => String(text).padStart(width)
// The median, the extremes, and every opening in order (the first opening of a session is the coldest).
const row = (label, values) =>
  `  ${label.padEnd(46)}${pad(median(values).toFixed(0), 8)}${pad(Math.min(...values).toFixed(0), 8)}${pad(Math.max(...values).toFixed(0), 8)}` +
  `   (${values.map((v) => v.toFixed(0)).join(' ')})`

function commitOf(folder) {
  const git = (...args) => execFileSync('git', ['-C', folder, ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim()
  try {
    return ` of commit ${git('rev-parse', '--short', 'HEAD')}${git('status', '--porcelain', '--untracked-files=no') ? '-dirty' : ''}`
  } catch {
    return ''
  }
}
const loadAverage = () => os.loadavg().map((v) => v.toFixed(2)).join(' ')
const mib = (processes) => (processes.reduce((sum, p) => sum + p.rss, 0) / 1024).toFixed(0)

const loadAtStart = loadAverage()
const startedAt = new Date()
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-bench-compare-'))
const photo = path.join(folder, 'photo-24mp.jpg')
const output = path.join(folder, 'out')
fs.mkdirSync(output)
console.error('compare-view: drawing a 6000 x 4000 photo')
execFileSync('convert', ['-size', '6000x4000', 'plasma:', '-blur', '0x1', '-quality', '92', photo])

const app = await startApp()
try {
  const page = (script, ...args) => app.driver.executeScript(script, ...args)
  await app.driver.manage().setTimeouts({ script: 120000 })
  const read = await waitFor(async () => {
    const reply = await app.invoke('read_app_config')
    return reply.ok && reply.value && reply
  }, 'the first settings file')
  const settings = JSON.parse(read.value)
  Object.assign(settings.compression.presets[0], { output_dir: output, output_format: 'jpg', quality: 75 })
  await app.invoke('write_app_config', { content: JSON.stringify(settings, null, 2) })
  await app.driver.navigate().refresh()
  await waitFor(() => page('return !!window.__QUENBLY_IPC__ && document.readyState === "complete"'), 'the page')
  execFileSync(appBinary, [photo], { timeout: 10000 })
  await waitFor(async () => (await page('return document.querySelector(\'[data-testid="file-row"]\')?.dataset.status')) === 'done', 'the photo compressed', 120000)
  const written = path.join(output, 'photo-24mp.jpg')

  const open = (restMs = 0) => app.driver.executeAsyncScript(openScript, restMs)
  const close = async () => {
    await page(closeScript)
    await waitFor(() => page('return !document.querySelector(\'[data-testid="compare-view"]\')'), 'the view to close')
  }
  // Without cached rasters: a new modification time makes both files new to the cache.
  const cold = []
  const warm = []
  const rested = []
  const touch = (seconds) => {
    const now = new Date(Date.now() + seconds * 1000)
    for (const file of [photo, written]) fs.utimesSync(file, now, now)
  }
  for (let i = 0; i < opens; ++i) {
    touch(2 * i)
    console.error(`compare-view: opening ${i + 1} of ${opens}`)
    cold.push(await open())
    warm.push(await (async () => {
      await close()
      return open()
    })())
    await close()
    touch(2 * i + 1)
    rested.push(await open(REST_MS))
    await close()
  }

  console.error('compare-view: panning at 100 %')
  await open()
  await waitFor(async () => /^0\.\d{4}|^1\.0000/.test(await page('return document.querySelector(\'[data-testid="compare-ssim"]\').innerText')), 'the score', 60000)
  await app.driver.actions().sendKeys('1').perform()
  await new Promise((resolve) => setTimeout(resolve, 2000))  // the first screenful of tiles
  const { frames, arrived } = await app.driver.executeAsyncScript(panScript, panFrames)
  // The app's own process by its id (found on the session bus), and the web processes it started.
  const memory = processTree(app.pid)
  const appMemory = memory.filter((p) => p.pid === app.pid)
  if (!appMemory[0]?.rss) throw new Error(`no resident memory read for the app's process ${app.pid}`)

  const header = (title) => `  ${title.padEnd(46)}${pad('median', 8)}${pad('min', 8)}${pad('max', 8)}`
  const lines = [
    `Quenbly compare view, ${appBinary}${commitOf(path.dirname(appBinary))}`,
    `${startedAt.toISOString().slice(0, 16).replace('T', ' ')} UTC; ${os.cpus()[0].model}, ${os.availableParallelism()} of its ${os.cpus().length} processors`,
    `load average (1, 5, 15 min): ${loadAtStart} at start, ${loadAverage()} at end`,
    `photo: 6000 x 4000 JPEG (${(fs.statSync(photo).size / 1048576).toFixed(1)} MiB), output JPEG q75 (${(fs.statSync(written).size / 1048576).toFixed(1)} MiB); window 880 x 720`,
    '',
    header(`click to first frame, ms (${opens} each)`),
    row('rasters not cached (reduced JPEG decodes)', cold),
    row('rasters cached (reopened)', warm),
    row(`not cached, pointer on the row ${REST_MS} ms first`, rested),
    '',
    `  panning at 100 %: ${frames.length} frames, 9 x 6 px per frame, ${arrived} tiles (512 x 512) arriving meanwhile`,
    `    frame time, ms: median ${median(frames).toFixed(1)}, 95th percentile ${percentile(frames, 95).toFixed(1)}, max ${Math.max(...frames).toFixed(1)}`,
    `    frames over 50 ms: ${frames.filter((f) => f > 50).length}; over 100 ms: ${frames.filter((f) => f > 100).length}`,
    `  resident memory after panning, MiB: quenbly ${mib(appMemory)}, web process ${mib(memory.filter((p) => p.name === 'WebKitWebProcess'))}`,
  ]
  fs.mkdirSync(path.dirname(options.out), { recursive: true })
  fs.writeFileSync(options.out, `${lines.join('\n')}\n`)
  console.log(lines.join('\n'))
} finally {
  await app.quit()
  fs.rmSync(folder, { recursive: true, force: true })
}
