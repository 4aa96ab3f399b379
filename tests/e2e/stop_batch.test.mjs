// A run of several hundred images in the real app, stopped midway from the page's Stop button:
// the images being written finish, the others come back pending with nothing of theirs on disk
// (no partial file, no temporary file), and the next run from the run button finishes the batch.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { By } from 'selenium-webdriver'
import { appBinary, startApp } from './harness.mjs'

// More than one piece of a long reply (the intake's and the batch's lists reach the page in pieces).
const COUNT = 600
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-e2e-stop-'))
const output = path.join(folder, 'out')
let app

before(async () => {
  // A few distinct pictures, copied under many names: the engine sees a few hundred files.
  const patterns = ['plasma:', 'plasma:red-blue', 'plasma:green-yellow', 'gradient:white-black']
  for (const [index, pattern] of patterns.entries())
    execFileSync('convert', ['-size', '640x480', pattern, '-quality', '95', path.join(folder, `seed-${index}.jpg`)])
  for (let i = 0; i < COUNT; i++)
    fs.copyFileSync(path.join(folder, `seed-${i % patterns.length}.jpg`), path.join(folder, `photo-${String(i).padStart(3, '0')}.jpg`))
  fs.mkdirSync(output)
  // The session's earlier tests leave settings behind (another output format among them): start
  // from the defaults.
  fs.rmSync(path.join(process.env.XDG_CONFIG_HOME, 'app.quenbly.desktop', 'settings.json'), { force: true })
  app = await startApp()
  await app.saveAsInto(output, 'workflow-compress-only')
})

after(async () => {
  await app?.quit()
  fs.rmSync(folder, { recursive: true, force: true })
})

const outputs = () => fs.readdirSync(output)
const testId = (id) => app.driver.findElements(By.css(`[data-testid="${id}"]`))
const textOf = async (id) => (await testId(id))[0]?.getText()

// A whole JPEG: starts with SOI and ends with EOI.
function isWholeJpeg(file) {
  const bytes = fs.readFileSync(file)
  return bytes.length > 4 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes.at(-2) === 0xff && bytes.at(-1) === 0xd9
}

function assertOnlyWholeOutputs() {
  for (const name of outputs()) assert.ok(name.startsWith('photo-') && isWholeJpeg(path.join(output, name)), name)
  // Nothing was written next to the originals either.
  assert.equal(fs.readdirSync(folder).length, COUNT + 4 + 1)
}

/** The statuses of the list's last rows, as the page shows them scrolled to the end. */
const lastRowStatuses = () =>
  app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1]
    const list = document.querySelector('[data-testid="file-scroller"]')
    list.scrollTop = list.scrollHeight
    requestAnimationFrame(() => requestAnimationFrame(() =>
      done([...document.querySelectorAll('[data-testid="file-row"]')].slice(-3).map((row) => row.dataset.status))))`)

test('a run stopped from the Stop button leaves no partial file, its unstarted images pending, and the next run finishes them', async () => {
  // Files opened with the app go to the running window, which adds them and starts the run.
  const sources = fs.readdirSync(folder).filter((name) => name.startsWith('photo-')).sort().map((name) => path.join(folder, name))
  execFileSync(appBinary, sources, { timeout: 30000 })
  await app.waitFor(async () => outputs().length >= 10, 'the first outputs', 60000)
  const [stop] = await testId('stop-button')
  assert.ok(stop, 'a Stop button while the run goes on')
  await stop.click()

  const stopped = await app.waitFor(() => textOf('summary-stopped'), 'the run to stop', 120000)
  const notStarted = Number(/(\d+) not started/.exec(stopped)?.[1])
  assert.ok(notStarted > 0 && notStarted < COUNT - 10, stopped)
  assert.equal((await testId('stop-button')).length, 0)
  // Exactly the finished images are on disk, each whole; the last rows wait for the next run.
  assert.equal(outputs().length, COUNT - notStarted)
  assertOnlyWholeOutputs()
  assert.deepEqual(await lastRowStatuses(), ['pending', 'pending', 'pending'])

  await (await testId('run-button'))[0].click()
  await app.waitFor(async () => (await testId('summary-done')).length > 0, 'the second run to finish', 120000)
  assert.equal(outputs().length, COUNT)
  assertOnlyWholeOutputs()
  assert.deepEqual(await lastRowStatuses(), ['done', 'done', 'done'])
})
