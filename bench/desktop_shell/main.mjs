// Start-up time, command-bridge round trip and memory of the real desktop app. bench/shell runs
// this inside a private desktop session (scripts/private-desktop-session); see bench/README.md.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { parseArgs } from 'node:util'
import { coldStart as startApp, endStart, wallNow } from './app_session.mjs'
import { runBatch } from './batch.mjs'
import { processTree } from './processes.mjs'
import { writeSampleImages } from './sample_images.mjs'

const usage = `usage: bench/shell [OPTIONS] [PATH-TO-quenbly]     (default: build/quenbly)

  --starts N      measured cold starts, each with a fresh profile folder (default 10)
  --calls N       load_images calls from the page (default 5)
  --images N      image paths per call (default 1000)
  --settle-ms MS  time the app starts alone before WebDriver attaches (default 3000)
  --idle-ms MS    wait after page ready, and after the calls, before reading memory (default 5000)
  --out FILE      where the table goes (default bench/results/shell.txt)
  --batch N       instead: the big-batch scenario with N images (default workflow, save-as into an
                  empty folder); prints one line and writes bench/results/shell-batch-N.txt
  --folder        with --batch: the images dropped as one folder instead of N files
                  (bench/results/shell-batch-N-folder.txt)`

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    starts: { type: 'string', default: '10' },
    calls: { type: 'string', default: '5' },
    images: { type: 'string', default: '1000' },
    'settle-ms': { type: 'string', default: '3000' },
    'idle-ms': { type: 'string', default: '5000' },
    out: { type: 'string' },
    batch: { type: 'string' },
    folder: { type: 'boolean', default: false },
    help: { type: 'boolean', short: 'h', default: false },
  },
})
if (options.help || positionals.length > 1) {
  console.log(usage)
  process.exit(options.help ? 0 : 2)
}
const count = (name) => {
  const value = Number(options[name])
  if (!Number.isInteger(value) || value < 1) throw new Error(`--${name} must be a whole number above 0`)
  return value
}
const starts = count('starts')
const calls = count('calls')
const imageCount = count('images')
const settleMs = count('settle-ms')
const idleMs = count('idle-ms')
const appPath = path.resolve(positionals[0] ?? path.join(import.meta.dirname, '..', '..', 'build', 'quenbly'))
if (!fs.existsSync(appPath)) throw new Error(`no app binary at ${appPath}: build first (make build)`)
const results = path.join(import.meta.dirname, '..', 'results')
const coldStart = () => startApp(appPath, settleMs)

// --- the bridge -----------------------------------------------------------------------------

// Times one load_images call in the page, from invoke to the parsed reply; the reply's size is
// that of its JSON text.
const loadImagesScript = `
  const done = arguments[arguments.length - 1]
  const started = performance.now()
  window.__QUENBLY_IPC__.invoke('load_images', { paths: arguments[0] }).then(
    (reply) => {
      const ms = performance.now() - started
      done({ ms, records: reply.length, bytes: new TextEncoder().encode(JSON.stringify(reply)).length })
    },
    (error) => done({ error: String(error) }))`

async function bridgeCalls(session, paths) {
  await session.driver.manage().setTimeouts({ script: 600000 })
  const results = []
  for (let i = 0; i < calls; ++i) {
    const result = await session.driver.executeAsyncScript(loadImagesScript, paths)
    if (result.error) throw new Error(`load_images failed: ${result.error}`)
    results.push(result)
  }
  return results
}

// --- report ---------------------------------------------------------------------------------

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = sorted.length >> 1
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const pad = (text, width) => String(text).padStart(width)
const ms = (value) => value.toFixed(0)

function statsRow(label, values) {
  const present = values.filter((v) => v !== null)
  if (present.length === 0) return `  ${label.padEnd(48)}${pad('n/a', 8)}`
  const missing = present.length < values.length ? `  (${values.length - present.length} runs without)` : ''
  return `  ${label.padEnd(48)}${pad(ms(median(present)), 8)}${pad(ms(Math.min(...present)), 8)}${pad(ms(Math.max(...present)), 8)}${missing}`
}

// The commit of the checkout the binary sits in ("-dirty" with uncommitted changes), if any.
function commitOf(folder) {
  const git = (...args) => execFileSync('git', ['-C', folder, ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim()
  try {
    return ` of commit ${git('rev-parse', '--short', 'HEAD')}${git('status', '--porcelain', '--untracked-files=no') ? '-dirty' : ''}`
  } catch {
    return ''
  }
}

function machine() {
  const model = /^model name\s*:\s*(.*)$/m.exec(fs.readFileSync('/proc/cpuinfo', 'utf8'))?.[1] ?? 'unknown CPU'
  // A bench pinned with taskset runs on fewer processors than the machine has.
  return `${model}, ${os.availableParallelism()} of its ${os.cpus().length} processors`
}
const loadAverage = () => os.loadavg().map((v) => v.toFixed(2)).join(' ')

// Memory in MiB of the app, its web content and network processes, and all of them; each cell the
// median over `samples` (process lists from processTree), "n/a" where PSS could not be read.
function memoryRows(label, samples) {
  const columns = [
    (name) => name === path.basename(appPath),
    (name) => name === 'WebKitWebProcess',
    (name) => name === 'WebKitNetworkProcess',
    () => true,
  ]
  const sum = (processes, key) => processes.reduce((total, p) => (total === null || p[key] === null ? null : total + p[key]), 0)
  const row = (key) =>
    columns
      .map((match) => {
        const values = samples.map((processes) => sum(processes.filter((p) => match(p.name)), key))
        return pad(values.includes(null) ? 'n/a' : (median(values) / 1024).toFixed(1), 8)
      })
      .join('')
  const others = [...new Set(samples.flat().map((p) => p.name))].filter((name) => !columns.slice(0, 3).some((match) => match(name)))
  return [
    `  ${label}`,
    `${'    RSS'.padEnd(50)}${row('rss')}`,
    `${'    PSS'.padEnd(50)}${row('pss')}`,
    ...(others.length ? [`    (the total includes ${others.join(', ')})`] : []),
  ]
}

// --- run ------------------------------------------------------------------------------------

if (options.batch !== undefined) {
  const batchCount = count('batch')
  const out = options.out ?? path.join(results, `shell-batch-${batchCount}${options.folder ? '-folder' : ''}.txt`)
  const header = (load) => [
    `Quenbly desktop shell, big batch, ${appPath}${commitOf(path.dirname(appPath))}`,
    `${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC; ${machine()}`,
    `load average (1, 5, 15 min): ${load} at start, ${loadAverage()} at end`,
  ]
  const loadAtStart = loadAverage()
  const report = await runBatch({ appPath, count: batchCount, settleMs, coldStart, endStart, asFolder: options.folder })
  const text = [...header(loadAtStart), '', ...report.details, '', report.line].join('\n') + '\n'
  process.stdout.write(`${report.line}\n`)
  fs.mkdirSync(path.dirname(out), { recursive: true })
  fs.writeFileSync(out, text)
  console.error(`shell: written to ${out}`)
  process.exit(0)
}

const loadAtStart = loadAverage()
const startedAt = new Date()
const imageFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-shell-images-'))
try {
  const sample = writeSampleImages(imageFolder, imageCount, path.join(path.dirname(appPath), 'quenbly-cli'))

  // Brings the binary and its libraries into the file cache and starts the session's
  // accessibility bus and keyring, which a desktop session has running anyway.
  console.error('shell: warm-up start')
  await endStart(await coldStart())

  const times = []
  const idle = []
  let attachedEarly = 0
  let bridge
  let afterLoad
  for (let run = 1; run <= starts; ++run) {
    console.error(`shell: cold start ${run} of ${starts}`)
    const start = await coldStart()
    console.error(`shell: page ready ${ms(start.times.ready)} ms after spawn`)
    try {
      times.push(start.times)
      if (start.attachedEarly) ++attachedEarly
      await sleep(Math.max(0, start.readyAt + idleMs - wallNow()))
      idle.push(processTree(start.app.pid))
      if (run === starts) {
        console.error(`shell: ${calls} load_images calls with ${sample.paths.length} paths`)
        bridge = await bridgeCalls(start.session, sample.paths)
        await sleep(idleMs)
        afterLoad = processTree(start.app.pid)
      }
    } finally {
      await endStart(start)
    }
  }

  const header = (title) => `  ${title.padEnd(48)}${pad('median', 8)}${pad('min', 8)}${pad('max', 8)}`
  const lines = [
    `Quenbly desktop shell, ${appPath}${commitOf(path.dirname(appPath))}`,
    `${startedAt.toISOString().slice(0, 16).replace('T', ' ')} UTC; ${machine()}`,
    `load average (1, 5, 15 min): ${loadAtStart} at start, ${loadAverage()} at end`,
    '',
    header(`start-up, ms after spawn (${starts} cold starts)`),
    statsRow('page navigation starts', times.map((t) => t.navigation)),
    statsRow('first contentful paint', times.map((t) => t.paint)),
    statsRow('page ready (bridge present, document complete)', times.map((t) => t.ready)),
    ...(attachedEarly ? [`  (${attachedEarly} runs were not ready when WebDriver attached: raise --settle-ms)`] : []),
    '',
    header(`bridge: load_images, ${sample.paths.length.toLocaleString('en-US')} paths (${calls} calls)`),
    statsRow('invoke to reply, ms', bridge.map((b) => b.ms)),
    `  reply: ${bridge[0].records.toLocaleString('en-US')} records, ${(bridge[0].bytes / 1024).toFixed(0)} KiB of JSON`,
    `  files: copies of ${sample.description}`,
    '',
    `  ${'memory, MiB'.padEnd(48)}${['quenbly', 'web', 'network', 'total'].map((k) => pad(k, 8)).join('')}`,
    ...memoryRows(`idle, ${idleMs / 1000} s after page ready (median of ${starts})`, idle),
    ...memoryRows(`${idleMs / 1000} s after the load_images calls (last start)`, [afterLoad]),
  ]
  const report = lines.join('\n') + '\n'
  process.stdout.write(report)
  const out = options.out ?? path.join(results, 'shell.txt')
  fs.mkdirSync(path.dirname(out), { recursive: true })
  fs.writeFileSync(out, report)
  console.error(`shell: written to ${out}`)
} finally {
  fs.rmSync(imageFolder, { recursive: true, force: true })
}
// WebDriver's HTTP agent keeps sockets open; nothing else is left to wait for.
process.exit(0)
