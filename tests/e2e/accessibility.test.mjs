// The main window as a screen reader (Orca) reads it, through AT-SPI: the page's controls come
// through WebKitGTK's accessibility tree with their names, and a finished run's outcome is added
// to a polite live region that was in the tree from the start, with the event Orca speaks from.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { startApp } from './harness.mjs'

const probe = path.join(import.meta.dirname, 'accessibility_tree.py')
const workdir = mkdtempSync(path.join(tmpdir(), 'quenbly-e2e-a11y-'))
let app

before(async () => {
  app = await startApp()
})

after(async () => {
  await app?.quit()
  rmSync(workdir, { recursive: true, force: true })
})

const controls = () => JSON.parse(execFileSync('/usr/bin/python3', [probe, 'controls'], { encoding: 'utf8', timeout: 60000 }))

test('the main screen\'s controls reach the accessibility tree with their names', async () => {
  const shown = controls()
  assert.deepEqual(shown.filter((c) => !c.name.trim()), [], 'every control shown has a name')
  const names = shown.map((c) => `${c.role}: ${c.name}`)
  for (const expected of [/^push button: Drag images here/, /^link: Settings$/, /^link: Edit$/, /^radio button: Compress only/, /^radio button: Compress and upload/]) {
    assert.ok(names.some((n) => expected.test(n)), `${expected} among ${names.join(' | ')}`)
  }
})

test('a finished run\'s outcome reaches a live region', async () => {
  const sources = ['one.png', 'two.png'].map((name) => path.join(workdir, name))
  for (const source of sources) execFileSync('convert', ['-size', '320x240', 'plasma:', source])
  mkdirSync(path.join(workdir, 'out'))
  await app.saveAsInto(path.join(workdir, 'out'), 'workflow-compress-only')

  const listener = spawn('/usr/bin/python3', [probe, 'live'], { stdio: ['ignore', 'pipe', 'inherit'] })
  try {
    const lines = createInterface({ input: listener.stdout })
    const said = []
    const heard = new Promise((resolve, reject) => {
      listener.on('exit', (code) => reject(new Error(`the AT-SPI listener ended (${code})`)))
      lines.on('line', (line) => {
        const message = JSON.parse(line)
        if (message.ready) {
          // A polite region and an alert region, there before anything is said in them.
          if (message.regions !== 2) reject(new Error(`${message.regions} live regions in the page`))
          app.driver.executeScript('window.__QUENBLY_IPC__.dispatchBatch(JSON.stringify([["quenbly:open-files", arguments[0]]]))', sources)
          return
        }
        said.push(message)
        if (/^Done: 2 images saved\.$/.test(message.text)) resolve(message)
      })
    })
    const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error(`no outcome in a live region; heard ${JSON.stringify(said)}`)), 60000))
    const outcome = await Promise.race([heard, timeout])
    assert.equal(outcome.live, 'polite')
    assert.ok(said.some((m) => /^Compressing 2 images$/.test(m.text)), `the start was said too: ${JSON.stringify(said)}`)
  } finally {
    listener.kill()
  }
})
