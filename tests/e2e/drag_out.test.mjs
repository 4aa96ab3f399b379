// A finished row dragged out of the window with a real pointer (xdotool) onto another
// application's window (tests/e2e/drop_target.py, which takes a text/uri-list as a file manager
// or a chat does): the target receives the output file's address.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { appBinary, startApp } from './harness.mjs'

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-e2e-drag-out-'))
const output = path.join(folder, 'out')
const source = path.join(folder, 'sunset photo.jpg')
let app
let target
let targetLines

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' })

before(async () => {
  execFileSync('convert', ['-size', '320x240', 'plasma:', '-quality', '95', source])
  fs.mkdirSync(output)
  fs.rmSync(path.join(process.env.XDG_CONFIG_HOME, 'app.quenbly.desktop', 'settings.json'), { force: true })
  app = await startApp()
  await app.saveAsInto(output, 'workflow-compress-only')
  target = spawn('/usr/bin/python3', [path.join(import.meta.dirname, 'drop_target.py')], { stdio: ['ignore', 'pipe', 'inherit'] })
  targetLines = createInterface({ input: target.stdout })[Symbol.asyncIterator]()
  assert.deepEqual(JSON.parse((await targetLines.next()).value), { ready: true })
})

after(async () => {
  target?.kill()
  await app?.quit()
  fs.rmSync(folder, { recursive: true, force: true })
})

test('a finished row dragged onto another window delivers its output as a text/uri-list', async () => {
  execFileSync(appBinary, [source], { timeout: 30000 })
  await app.waitFor(
    () => app.driver.executeScript('return document.querySelector(\'[data-testid="file-row"]\')?.dataset.status === "done"'),
    'the image compressed', 60000)
  const [written] = fs.readdirSync(output)
  // The row's centre on the screen: the view fills the window below its menu bar.
  const row = await app.driver.executeScript(`
    const r = document.querySelector('[data-testid="file-row"]').getBoundingClientRect()
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, innerWidth, innerHeight }`)
  const [appWindow] = app.visibleWindows()
  const g = Object.fromEntries(xdotool('getwindowgeometry', '--shell', appWindow).trim().split('\n').map((l) => l.split('=')))
  const fromX = Math.round(Number(g.X) + Number(g.WIDTH) - row.innerWidth + row.x)
  const fromY = Math.round(Number(g.Y) + Number(g.HEIGHT) - row.innerHeight + row.y)
  const [toX, toY] = [100, 50]

  xdotool('mousemove', '--sync', fromX, fromY, 'mousedown', 1)
  for (let step = 1; step <= 12; step++) {
    xdotool('mousemove', '--sync', Math.round(fromX + ((toX - fromX) * step) / 12), Math.round(fromY + ((toY - fromY) * step) / 12))
    await new Promise((resolve) => setTimeout(resolve, 60))
  }
  xdotool('mouseup', 1)

  const dropped = await Promise.race([
    targetLines.next().then((line) => JSON.parse(line.value)),
    new Promise((_, reject) => setTimeout(() => reject(new Error('nothing was dropped on the target')), 15000)),
  ])
  assert.deepEqual(dropped.uris, [`file://${encodeURI(path.join(output, written))}`])
})
