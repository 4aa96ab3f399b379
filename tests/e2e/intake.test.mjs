// What a drop brings into the real window, dragged from another application's window: a folder
// adds its images at every depth and its outputs keep their sub-folders, sources that share a
// name get outputs of their own, every path that is not added is named with its reason, and a
// file offered again is not listed twice.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { appBinary, dragOntoWindow, startApp } from './harness.mjs'

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-e2e-intake-'))
const at = (name) => path.join(folder, name)
const output = at('out')
let app

before(async () => {
  for (const sub of ['trip/day1', 'trip/day2', 'trip/empty', 'loose', 'out']) fs.mkdirSync(at(sub), { recursive: true })
  const picture = (file, pattern) => execFileSync('convert', ['-size', '160x120', pattern, at(file)])
  picture('trip/day1/a.jpg', 'plasma:')
  picture('trip/day2/a.jpg', 'gradient:red-blue')
  fs.writeFileSync(at('trip/notes.txt'), 'an itinerary')
  picture('loose/pic.jpg', 'plasma:green-yellow')
  picture('loose/pic.png', 'gradient:white-black')
  picture('loose/pic.bmp', 'plasma:red-blue')
  fs.writeFileSync(at('loose/notes.txt'), 'not a photo')
  fs.rmSync(path.join(process.env.XDG_CONFIG_HOME, 'app.quenbly.desktop', 'settings.json'), { force: true })
  app = await startApp()
  await app.saveAsInto(output, 'workflow-compress-only', 'webp')
})

after(async () => {
  await app?.quit()
  fs.rmSync(folder, { recursive: true, force: true })
})

const inPage = (script) => app.driver.executeScript(script)
const rowTexts = () =>
  inPage(`return [...document.querySelectorAll('[data-testid="file-row"]')].map((row) => ({
    name: row.getAttribute('aria-label'), status: row.dataset.status,
    output: row.querySelector('[data-testid="output-name"]')?.textContent ?? null }))`)
const written = () =>
  fs.readdirSync(output, { recursive: true }).filter((name) => fs.statSync(path.join(output, name)).isFile()).sort()

test('a dropped folder and same-named files each get an output of their own, and what is not added is named', async () => {
  const dropped = [at('trip'), at('loose/pic.jpg'), at('loose/pic.png'), at('loose/pic.bmp'), at('loose/notes.txt'), at('trip/empty')]
  const { events } = await dragOntoWindow(app, dropped)
  assert.deepEqual(events.at(-1).paths, dropped)

  // The drop runs the save-as workflow into its remembered folder.
  const rows = await app.waitFor(async () => {
    const seen = await rowTexts()
    return seen.length === 5 && seen.every((row) => row.status === 'done') && seen
  }, 'five finished rows', 60000)
  assert.deepEqual(rows.map((row) => row.name), ['a.jpg', 'a.jpg', 'pic.jpg', 'pic.png', 'pic.bmp'])
  // Each row names the file written for it; the later sources of one name get the numbers.
  assert.deepEqual(rows.map((row) => row.output), ['· a.webp', '· a.webp', '· pic.webp', '· pic (2).webp', '· pic (3).webp'])
  assert.deepEqual(written(), ['day1/a.webp', 'day2/a.webp', 'pic (2).webp', 'pic (3).webp', 'pic.webp'])

  const title = await inPage(`return document.querySelector('[data-testid="rejected-files"] h2').textContent`)
  assert.equal(title, '2 files could not be added')
  const rejected = await inPage(
    `return [...document.querySelectorAll('[data-testid="rejected-file"]')].map((row) => [...row.children].map((c) => c.textContent))`,
  )
  assert.deepEqual(rejected, [
    ['notes.txt', 'Not a supported image type'],
    ['empty', 'No images in this folder'],
  ])
})

test('files offered again, also through their folder, are not listed twice', async () => {
  execFileSync('convert', ['-size', '80x60', 'plasma:', at('loose/new.jpg')])
  // Opened with the app: the running window takes them as it takes a drop.
  execFileSync(appBinary, [at('trip'), at('trip/day1/a.jpg'), at('loose/pic.png'), at('loose/new.jpg')], { timeout: 30000 })
  const rows = await app.waitFor(async () => {
    const seen = await rowTexts()
    return seen.some((row) => row.name === 'new.jpg') && seen
  }, 'the new image in the list', 30000)
  assert.deepEqual(rows.map((row) => row.name), ['a.jpg', 'a.jpg', 'pic.jpg', 'pic.png', 'pic.bmp', 'new.jpg'])
})

test('a folder the app is started with is listed as its images', async () => {
  await app.quit()
  app = await startApp([at('trip')])
  const rows = await app.waitFor(async () => {
    const seen = await rowTexts()
    return seen.length === 2 && seen
  }, 'the folder\'s two images in the list', 30000)
  assert.deepEqual(rows.map((row) => row.name), ['a.jpg', 'a.jpg'])
})
