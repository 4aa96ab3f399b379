// Starts the real desktop app through WebKitWebDriver (or attaches to one already started) and
// offers the few actions the tests and bench/shell need. Runs inside the session bus and X server
// that scripts/private-desktop-session provides.
import { spawn, execFileSync } from 'node:child_process'
import { once } from 'node:events'
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { setTimeout as sleep } from 'node:timers/promises'
import { Builder } from 'selenium-webdriver'

export const appBinary = process.env.QUENBLY_APP

/** The command-line argument that lets a WebDriver session drive the app's window. */
export const automationArgument = '--automation'

export async function freePort() {
  const server = createServer()
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  await new Promise((resolve) => server.close(resolve))
  return port
}

export async function waitFor(check, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs
  for (;;) {
    const value = await check().catch(() => undefined)
    if (value) return value
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(100)
  }
}

/**
 * Makes xclip own the clipboard with `file`'s bytes as `target`, until another program takes it
 * or the returned process is killed; resolves once the clipboard offers it.
 */
export function putOnClipboard(target, file) {
  const owner = spawn('xclip', ['-selection', 'clipboard', '-t', target, '-i', file], { stdio: 'ignore' })
  execFileSync('sh', ['-c', `until xclip -selection clipboard -t TARGETS -o | grep -qx '${target}'; do sleep 0.1; done`])
  return owner
}

/**
 * Starts dunst, a real notification daemon, which logs each notification it is asked to show as
 * "summary<TAB>body" in a file in `folder`: notifications() reads them, kill() ends it.
 */
export function startNotificationDaemon(folder) {
  const log = path.join(folder, 'notifications.log')
  const logger = path.join(folder, 'log-notification')
  writeFileSync(logger, `#!/bin/sh\nprintf '%s\\t%s\\n' "$2" "$3" >> '${log}'\n`, { mode: 0o755 })
  const config = path.join(folder, 'dunstrc')
  writeFileSync(config, `[global]\n    startup_notification = false\n[log]\n    summary = "*"\n    script = ${logger}\n`)
  const daemon = spawn('dunst', ['-config', config], { stdio: 'ignore' })
  return {
    notifications: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    kill: () => daemon.kill(),
  }
}

function askBus(method) {
  return execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
    `org.freedesktop.DBus.${method}`, 'string:app.quenbly.desktop'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
}

const appProcessId = () => Number(/uint32 (\d+)/.exec(askBus('GetConnectionUnixProcessID'))[1])

// A process that has ended but is not yet reaped by its parent counts as ended.
function processRuns(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z'
  } catch {
    return false
  }
}

// The app outlives its WebDriver session (its window only hides), and a later start would just
// hand over to it: end it, found by its name on the tests' private session bus.
async function endApp() {
  let pid
  try {
    pid = appProcessId()
  } catch {
    return  // nobody owns the name: the app has ended already
  }
  try {
    process.kill(pid, 'SIGTERM')
  } catch {
    return  // it ended meanwhile
  }
  await waitFor(async () => !askBus('NameHasOwner').includes('true'), 'the app to end')
}

export const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' })

/** The centre of an X window, in screen pixels. */
export function windowCentre(id) {
  const geometry = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', id)
      .trim()
      .split('\n')
      .map((line) => line.split('=')),
  )
  return [Number(geometry.X) + Number(geometry.WIDTH) / 2, Number(geometry.Y) + Number(geometry.HEIGHT) / 2]
}

/**
 * Drags `paths` from another application's window (drag_source.py, as a file manager offers them)
 * onto the app's window with a real pointer, and resolves with the page's drag-and-drop notices
 * once the drop has arrived, and the window the paths were dropped on.
 */
export async function dragOntoWindow(app, paths) {
  const source = spawn('/usr/bin/python3', [path.join(import.meta.dirname, 'drag_source.py'), ...paths], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  try {
    await once(createInterface({ input: source.stdout }), 'line')
    await app.record('shell:drag-drop')
    const [from] = xdotool('search', '--onlyvisible', '--name', '^quenbly-test-drag-source$').split('\n')
    const [to] = app.visibleWindows()
    const [fromX, fromY] = windowCentre(from)
    const [toX, toY] = windowCentre(to)
    xdotool('mousemove', '--sync', fromX, fromY, 'mousedown', 1)
    // A drag starts after the pointer has moved a few pixels with the button held.
    for (let step = 1; step <= 10; step++) {
      xdotool('mousemove', '--sync', Math.round(fromX + ((toX - fromX) * step) / 10), Math.round(fromY + ((toY - fromY) * step) / 10))
      await sleep(50)
    }
    xdotool('mouseup', 1)
    const events = await waitFor(async () => {
      const seen = await app.events('shell:drag-drop')
      return seen.at(-1)?.type === 'drop' && seen
    }, 'the drop')
    return { events, window: to }
  } finally {
    source.kill()
  }
}

/** Launches the app (QUENBLY_APP), opened with `paths`, through WebKitWebDriver and waits for its page. */
export async function startApp(paths = []) {
  if (!appBinary) throw new Error('QUENBLY_APP must name the quenbly binary (scripts/run-e2e sets it)')
  return openSession([], {
    browserName: 'quenbly',
    'webkitgtk:browserOptions': { binary: appBinary, args: [automationArgument, ...paths] },
  })
}

/**
 * Drives an app already running with `automationArgument` whose remote inspector listens on
 * `address` (host:port, given to it as WEBKIT_INSPECTOR_SERVER), and waits for its page.
 */
export function attachToApp(address) {
  return openSession([`--target=${address}`], { browserName: 'quenbly' }, { retrySession: true })
}

async function openSession(driverArguments, capabilities, { retrySession = false } = {}) {
  const port = await freePort()
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, ...driverArguments], { stdio: 'ignore' })
  const url = `http://127.0.0.1:${port}`
  await waitFor(() => fetch(`${url}/status`).then((r) => r.ok), 'WebKitWebDriver')
  const newSession = () => new Builder().usingServer(url).withCapabilities(capabilities).build()
  // An app started by someone else may not listen yet; a launch is never retried (it would start
  // the app again).
  let driver
  try {
    driver = retrySession ? await waitFor(newSession, 'a WebDriver session') : await newSession()
    await waitFor(() => driver.executeScript('return !!window.__QUENBLY_IPC__ && document.readyState === "complete"'), 'the page')
  } catch (error) {
    await driver?.quit().catch(() => {})
    driverProcess.kill()
    throw error
  }
  const pid = appProcessId()

  return {
    driver,
    waitFor,
    /** Calls a command through the page's bridge: {ok: true, value} or {ok: false, error}. */
    invoke: (cmd, args = {}) =>
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__QUENBLY_IPC__.invoke(arguments[0], arguments[1])
           .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }))`,
        cmd,
        args,
      ),
    /** Starts recording deliveries of `event` in the page; read them with events(). */
    record: (event) =>
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__recorded = window.__recorded || {};
         window.__recorded[arguments[0]] = [];
         window.__QUENBLY_IPC__.listen(arguments[0], (p) => window.__recorded[arguments[0]].push(p)).then(() => done())`,
        event,
      ),
    events: (event) => driver.executeScript('return (window.__recorded || {})[arguments[0]] || []', event),
    /**
     * Points the built-in save-as preset at `folder` (writing `outputFormat`, when given) and
     * selects `workflowId`, once the page has saved its first settings; resolves when the page
     * shows that workflow selected.
     */
    saveAsInto: (folder, workflowId, outputFormat = null) =>
      driver.executeAsyncScript(
        `const [outDir, workflowId, outputFormat, done] = arguments
         const ipc = window.__QUENBLY_IPC__
         const wait = (ms) => new Promise((r) => setTimeout(r, ms))
         ;(async () => {
           let text = null
           for (let i = 0; i < 200 && !text; i++) if (!(text = await ipc.invoke('read_app_config', {}))) await wait(100)
           const doc = JSON.parse(text)
           const preset = doc.compression.presets.find((p) => p.id === 'preset-basic-save-as')
           preset.output_dir = outDir
           if (outputFormat) preset.output_format = outputFormat
           doc.workflows.selectedWorkflowId = workflowId
           await ipc.invoke('write_app_config', { content: JSON.stringify(doc, null, 2) })
           ipc.dispatchBatch(JSON.stringify([['quenbly:preset-changed', workflowId]]))
           const selected = () => [...document.querySelectorAll('[data-testid="workflow-choice"]')]
             .some((el) => el.dataset.workflowId === workflowId && el.getAttribute('aria-checked') === 'true')
           for (let i = 0; i < 200 && !selected(); i++) await wait(100)
           if (!selected()) throw new Error(workflowId + ' did not become selected')
         })().then(() => done(), (error) => done(String(error)))`,
        folder,
        workflowId,
        outputFormat,
      ).then((error) => {
        if (error) throw new Error(error)
      }),
    /**
     * Reloads the page in a colour mode ('light', 'dark' or 'system') and, when given, a design
     * theme (`styleTheme`), as the page stores them.
     */
    async showTheme(mode, styleTheme) {
      await driver.executeScript(
        `localStorage.setItem('quenbly-theme-mode', arguments[0]); if (arguments[1]) localStorage.setItem('quenbly-style-theme', arguments[1])`,
        mode, styleTheme)
      await driver.navigate().refresh()
      await waitFor(
        () => driver.executeScript('return (arguments[0] === "system" || document.documentElement.dataset.theme === arguments[0]) && !!window.__QUENBLY_IPC__ && document.readyState === "complete"', mode),
        'the page')
    },
    /** The app's process id. */
    pid,
    /** Whether the app's process still runs. */
    running: () => processRuns(pid),
    /** X window ids of the app's visible windows. */
    visibleWindows() {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--classname', 'quenbly'], { encoding: 'utf8' })
          .split('\n')
          .filter(Boolean)
      } catch {
        return []  // xdotool exits 1 when nothing matches
      }
    },
    async quit() {
      await driver.quit().catch(() => {})
      driverProcess.kill()
      await endApp()
    },
  }
}
