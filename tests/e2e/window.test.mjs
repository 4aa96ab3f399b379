// The main window as the desktop sees it, through the X server: its title, where its buttons
// sit for a given gtk-decoration-layout, its size across launches, the contrast of the native
// chrome (menu bar, window buttons, frame) in light and dark pages, what closing does without a
// panel that shows the tray, and the tray face's colour following the desktop's colour scheme.
import { test, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { setTimeout as sleep } from 'node:timers/promises'
import { startApp } from './harness.mjs'

const STYLE_THEMES = ['cursor', 'opencode', 'claude', 'lovable']

const workdir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-e2e-window-'))
const gtkSettings = path.join(process.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini')
after(() => {
  fs.rmSync(workdir, { recursive: true, force: true })
  fs.rmSync(gtkSettings, { force: true })
})

/** Starts the app with `env` added to its environment and waits for its one visible window. */
async function launch(env = {}) {
  const saved = { ...process.env }
  Object.assign(process.env, env)
  try {
    const app = await startApp()
    const [window] = await app.waitFor(async () => {
      const windows = app.visibleWindows()
      return windows.length === 1 ? windows : undefined
    }, 'the window')
    return { app, window }
  } finally {
    for (const key of Object.keys(env)) if (saved[key] === undefined) delete process.env[key]
    Object.assign(process.env, saved)
  }
}

function geometry(window) {
  const text = execFileSync('xdotool', ['getwindowgeometry', '--shell', window], { encoding: 'utf8' })
  const values = Object.fromEntries(text.trim().split('\n').map((line) => line.split('=')))
  return { x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) }
}

const click = (x, y) => execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', '1'])

/** The screen's pixels in a rectangle, as [r, g, b] triples. */
function grab({ x, y, width, height }) {
  const raw = execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'rgb:-'], {
    maxBuffer: 64 << 20,
  })
  const pixels = []
  for (let i = 0; i + 2 < raw.length; i += 3) pixels.push([raw[i], raw[i + 1], raw[i + 2]])
  return pixels
}

function luminance([r, g, b]) {
  const linear = (c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4)
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)
}
const contrast = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) / (Math.min(luminance(a), luminance(b)) + 0.05)

/** The most common colour of an area (its background) and the colour that stands out most on it. */
function inkOn(pixels) {
  const counts = new Map()
  for (const p of pixels) counts.set(p.join(), (counts.get(p.join()) ?? 0) + 1)
  const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number)
  const ink = pixels.reduce((best, p) => (contrast(p, background) > contrast(best, background) ? p : best), background)
  return { background, ink }
}

const hexColour = (text) => [1, 3, 5].map((i) => parseInt(text.trim().slice(i, i + 2), 16))

function writeGtkSettings(lines) {
  fs.mkdirSync(path.dirname(gtkSettings), { recursive: true })
  fs.writeFileSync(gtkSettings, `[Settings]\n${lines.join('\n')}\n`)
}

test('the window buttons follow gtk-decoration-layout; without a tray panel the close button quits', async () => {
  const layouts = [
    { layout: 'close,minimize,maximize:', close: (g) => [g.x + 29, g.y + 15], menuBarAt: 'after the buttons' },
    { layout: 'menu:minimize,maximize,close', close: (g) => [g.x + g.width - 22, g.y + 15], menuBarAt: 'the left edge' },
  ]
  for (const { layout, close } of layouts) {
    writeGtkSettings([`gtk-decoration-layout=${layout}`])
    const { app, window } = await launch()
    try {
      assert.equal(execFileSync('xdotool', ['getwindowname', window], { encoding: 'utf8' }).trim(), 'Quenbly')
      const g = geometry(window)
      const other = layout.startsWith('close') ? [g.x + g.width - 22, g.y + 15] : [g.x + 29, g.y + 15]
      click(...other)  // where the close button sits in the other layout: the page's strip or a menu
      execFileSync('xdotool', ['key', 'Escape'])
      assert.ok(app.running(), `${layout}: a click away from the close button keeps the app`)
      click(...close(g))
      await app.waitFor(async () => !app.running(), `${layout}: the app to quit from its close button`)
    } finally {
      await app.quit()
      // The next tests expect the desktop's own layout, whether this one passed or not.
      fs.rmSync(gtkSettings, { force: true })
    }
  }
})

test('a short click on the top strip leaves the window in place; pressing and moving there drags it', async () => {
  const { app, window } = await launch()
  const xdotool = (...args) => execFileSync('xdotool', args.map(String))
  // The page asks for the move when its mouse-down arrives; a window command asked after that is
  // answered on the event loop after it, so its reply means the move request was handled.
  await app.driver.executeScript(`window.__stripPresses = 0
    document.addEventListener('mousedown', (event) => { if (event.target.closest('[data-window-drag-region]')) window.__stripPresses++ })`)
  const moveRequestHandled = async (presses) => {
    await app.waitFor(async () => (await app.driver.executeScript('return window.__stripPresses')) >= presses, 'the press on the page')
    assert.ok((await app.invoke('shell:scale_factor')).ok)
  }
  try {
    const start = geometry(window)
    const strip = [start.x + Math.round(start.width / 2), start.y + 12]
    // By the time the request for this click is handled, the click is over.
    xdotool('mousemove', ...strip, 'click', '1')
    await moveRequestHandled(1)
    xdotool('mousemove', strip[0] - 200, strip[1] + 200)
    await sleep(500)
    assert.deepEqual(geometry(window), start, 'the window stays where it was after a click')

    xdotool('mousemove', ...strip, 'mousedown', '1')
    await moveRequestHandled(2)
    xdotool('mousemove', strip[0] + 60, strip[1] + 40)
    await app.waitFor(async () => geometry(window).x === start.x + 60 && geometry(window).y === start.y + 40, 'the window to follow the held button')
    xdotool('mouseup', '1')
    xdotool('mousemove', strip[0] - 200, strip[1] + 200)
    await sleep(500)
    assert.deepEqual(geometry(window), { ...start, x: start.x + 60, y: start.y + 40 }, 'the move ends with the button')
  } finally {
    await app.quit()
  }
})

test('the window comes back with the size it had when the app ended', async () => {
  const kept = path.join(process.env.XDG_STATE_HOME, 'app.quenbly.desktop', 'window.ini')
  fs.rmSync(kept, { force: true })
  const first = await launch()
  try {
    execFileSync('xdotool', ['windowsize', '--sync', first.window, '1010', '765'])
    await first.app.waitFor(async () => geometry(first.window).width === 1010, 'the new size')
    // Ending the WebDriver session may kill the app at once: the size must be written by then.
    await first.app.waitFor(async () => fs.existsSync(kept), 'the size to be written')
  } finally {
    await first.app.quit()  // SIGTERM, like a session ending
  }
  const second = await launch()
  try {
    assert.deepEqual([geometry(second.window).width, geometry(second.window).height], [1010, 765])
  } finally {
    await second.app.quit()
  }
})

test('menu bar, window buttons and frame are dark on light pages and light on dark ones, in every design theme', async () => {
  const { app, window } = await launch()
  try {
    for (const styleTheme of STYLE_THEMES) {
      for (const mode of ['light', 'dark']) {
        await app.showTheme(mode, styleTheme)
        const panel = hexColour(await app.driver.executeScript(`return getComputedStyle(document.documentElement).getPropertyValue('--app-panel')`))
        const g = geometry(window)
        const label = `${styleTheme} ${mode}`
        await app.waitFor(async () => {
          const { background } = inkOn(grab({ x: g.x, y: g.y, width: 330, height: 30 }))
          return contrast(background, panel) < 1.1
        }, `${label}: the chrome on the panel colour`)
        for (const [part, area] of [['menu bar', { x: g.x, y: g.y, width: 330, height: 30 }],
                                    ['window buttons', { x: g.x + g.width - 110, y: g.y, width: 110, height: 30 }]]) {
          const { background, ink } = inkOn(grab(area))
          assert.ok(contrast(ink, background) >= 4.5, `${label} ${part}: ${ink} on ${background}`)
          assert.equal(luminance(ink) > luminance(background), mode === 'dark', `${label} ${part}: ${ink} on ${background}`)
        }
        // No frame of another colour around the page: the window's outermost pixels.
        const edges = [...grab({ x: g.x, y: g.y + 40, width: 2, height: 200 }), ...grab({ x: g.x + g.width - 2, y: g.y + 40, width: 2, height: 200 }),
                       ...grab({ x: g.x + 200, y: g.y + g.height - 2, width: 200, height: 2 })]
        const worst = edges.reduce((a, p) => Math.max(a, contrast(p, panel)), 1)
        assert.ok(worst < 1.6, `${label}: the frame stands out (${worst.toFixed(2)}:1 against the panel)`)
      }
    }
  } finally {
    await app.quit()
  }
})

test('closing while a batch runs asks; "Quit When Finished" ends the app once the batch is written', async () => {
  const images = path.join(workdir, 'images')
  fs.mkdirSync(images)
  const source = path.join(images, 'large.png')
  execFileSync('convert', ['-size', '2400x1800', '-seed', '3', 'plasma:fractal', source])
  const out = path.join(workdir, 'out')
  const { app, window } = await launch({ QUENBLY_DIALOG_ANSWERS: JSON.stringify([0, 2]) })  // Cancel, then Quit When Finished
  const closeWindow = () => execFileSync('xdotool', ['windowfocus', '--sync', window, 'key', 'ctrl+w'])
  try {
    const listed = await app.invoke('load_images', { paths: [source] })
    await app.driver.executeScript(
      `window.__QUENBLY_IPC__.invoke('compress_batch', { images: arguments[0], settings: { output_format: 'png', quality: 60 },
         outputDir: arguments[1], overwrite: false, filenameStrategy: 'original', filenameSuffix: '', jobId: 'close-test' })`,
      listed.value, out)
    closeWindow()
    await sleep(500)
    assert.equal(app.visibleWindows().length, 1, 'Cancel keeps the window')
    closeWindow()
    await app.waitFor(async () => app.visibleWindows().length === 0, 'the window to hide')
    if (!fs.existsSync(path.join(out, 'large.png'))) assert.ok(app.running(), 'the app waits for its batch')
    await app.waitFor(async () => !app.running(), 'the app to end after its batch', 120000)
    assert.ok(fs.statSync(path.join(out, 'large.png')).size > 0, 'the batch finished before the app ended')
  } finally {
    await app.quit()
  }
})

/** The face colour of the tray's current picture (the newest file the indicator was given). */
function trayFace() {
  const folder = path.join(process.env.XDG_RUNTIME_DIR, 'quenbly')
  const newest = fs.readdirSync(folder).map((name) => path.join(folder, name))
    .sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs)[0]
  const text = execFileSync('convert', [newest, '-format', '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]', '-crop', '1x1+16+26', 'info:'], { encoding: 'utf8' })
  return luminance(text.split(',').map(Number)) > 0.5 ? 'light' : 'dark'
}

test('the tray face follows the settings portal live, and a dark GTK theme without a portal', async () => {
  const portal = spawn('/usr/bin/python3', [path.join(import.meta.dirname, 'settings_portal.py'), '1'], { stdio: ['pipe', 'pipe', 'inherit'] })
  const lines = createInterface({ input: portal.stdout })[Symbol.asyncIterator]()
  try {
    assert.equal((await lines.next()).value, 'ready')
    const { app } = await launch()
    try {
      await app.waitFor(async () => trayFace() === 'light', 'a light face for a dark desktop')
      // The page's "system" colour mode follows the same preference (earlier tests leave a mode
      // of their own in the page's storage).
      await app.showTheme('system')
      const pageTheme = () => app.driver.executeScript('return document.documentElement.dataset.theme')
      await app.waitFor(async () => (await pageTheme()) === 'dark', 'a dark page')
      portal.stdin.write('2\n')
      assert.equal((await lines.next()).value, 'set 2')
      await app.waitFor(async () => trayFace() === 'dark', 'a dark face once the desktop turns light')
      await app.waitFor(async () => (await pageTheme()) === 'light', 'a light page once the desktop turns light')
    } finally {
      await app.quit()
    }
  } finally {
    portal.kill()
  }
  const { app } = await launch({ GTK_THEME: 'Adwaita:dark' })
  try {
    await app.waitFor(async () => trayFace() === 'light', 'a light face under Adwaita:dark')
  } finally {
    await app.quit()
  }
})
