// Files dragged from another application's window onto the main window, with a real pointer
// (xdotool) and a real drag source (tests/e2e/drag_source.py): the page hears the drag enter, move
// over it and drop, with the dropped paths, lists the dropped images and names the file it
// cannot use.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { dragOntoWindow, startApp, windowCentre, xdotool } from './harness.mjs'

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-e2e-drop-'))
const files = ['Beach day.JPG', 'ünïcode.png', 'notes.jpg'].map((name) => path.join(folder, name))
let app

before(async () => {
  for (const file of files.slice(0, 2)) execFileSync('convert', ['-size', '320x240', 'plasma:', file])
  fs.writeFileSync(files[2], 'not a photo')
  app = await startApp()
})

after(async () => {
  await app?.quit()
  fs.rmSync(folder, { recursive: true, force: true })
})

test('files dragged from another window are dropped on the page with their paths', async () => {
  const { events, window: to } = await dragOntoWindow(app, files)
  const [toX, toY] = windowCentre(to)
  assert.equal(events[0].type, 'enter')
  assert.ok(events.some((event) => event.type === 'over'))
  assert.ok(!events.some((event) => event.type === 'leave'), 'no leave before the drop')
  const drop = events.at(-1)
  assert.deepEqual(drop.paths, files)
  // In the view's own pixels (the window's frame may shift it by a few), not the screen's.
  const [windowX, windowY] = xdotool('getwindowgeometry', '--shell', to)
    .match(/X=(\d+)\nY=(\d+)/)
    .slice(1)
    .map(Number)
  assert.ok(Math.abs(drop.position.x - (toX - windowX)) <= 8 && Math.abs(drop.position.y - (toY - windowY)) <= 8,
    JSON.stringify(drop.position))
  await app.waitFor(
    async () => (await app.driver.executeScript('return document.querySelectorAll(\'[data-testid="file-row"]\').length')) === 2,
    'the dropped images in the list',
  )
  const rejected = await app.driver.executeScript(
    'return [...document.querySelectorAll(\'[data-testid="rejected-file"]\')].map((row) => row.textContent)',
  )
  assert.deepEqual(rejected, ['notes.jpgNot a JPEG file: starts with 0x6e 0x6f'])
})
