// Paste into the window with the real X clipboard (xclip owns it) and a real Ctrl+V (xdotool):
// image data becomes "Pasted image ....png" in the cache folder and a row of the list; copied
// files are added as if dropped.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { putOnClipboard, startApp } from './harness.mjs'

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-e2e-paste-'))
let app
let owner

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' })
const rowNames = () =>
  app.driver.executeScript(
    'return [...document.querySelectorAll(\'[data-testid="file-row"]\')].map((row) => row.textContent)',
  )

function ownClipboard(target, file) {
  owner?.kill()
  owner = putOnClipboard(target, file)
}

function pressCtrlV() {
  const [window] = app.visibleWindows()
  // No window manager in the session: the focus is given directly, and the keys go through XTEST.
  xdotool('windowfocus', '--sync', window)
  xdotool('key', '--clearmodifiers', 'ctrl+v')
}

before(async () => {
  execFileSync('convert', ['-size', '200x120', 'plasma:', path.join(folder, 'screenshot.png')])
  execFileSync('convert', ['-size', '160x90', 'gradient:', path.join(folder, 'copied one.jpg')])
  app = await startApp()
  // Pasted images run like dropped ones: with an output folder set, no folder chooser opens and
  // takes the keyboard from the window.
  fs.mkdirSync(path.join(folder, 'out'))
  await app.saveAsInto(path.join(folder, 'out'), 'workflow-compress-only')
})

after(async () => {
  owner?.kill()
  await app?.quit()
  fs.rmSync(folder, { recursive: true, force: true })
})

test('image data on the clipboard is kept in the cache folder and listed', async () => {
  ownClipboard('image/png', path.join(folder, 'screenshot.png'))
  pressCtrlV()
  const names = await app.waitFor(async () => {
    const rows = await rowNames()
    return rows.some((row) => row.includes('Pasted image')) && rows
  }, 'the pasted image in the list')
  assert.match(names.join('\n'), /Pasted image \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.png/)
  const cache = path.join(process.env.XDG_CACHE_HOME, 'app.quenbly.desktop', 'pasted')
  const kept = fs.readdirSync(cache).filter((name) => name.startsWith('Pasted image'))
  assert.equal(kept.length, 1)
  assert.deepEqual(fs.readFileSync(path.join(cache, kept[0])), fs.readFileSync(path.join(folder, 'screenshot.png')))
})

test('files copied in a file manager are added as if dropped', async () => {
  const list = path.join(folder, 'copied.txt')
  fs.writeFileSync(list, `copy\nfile://${encodeURI(path.join(folder, 'copied one.jpg'))}\n`)
  ownClipboard('x-special/gnome-copied-files', list)
  pressCtrlV()
  await app.waitFor(async () => (await rowNames()).some((row) => row.includes('copied one.jpg')), 'the copied file in the list')
})
