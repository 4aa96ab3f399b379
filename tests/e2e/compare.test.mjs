// The compare view in the real app: two photos (one stored sideways with an EXIF orientation)
// compressed from the page, the first opened from its row, zoomed to 100 %, the split moved, the
// next image stepped to, the view closed. At 100 % the window's own pixels on both sides of the
// split are those of the original and of the written output, each decoded by ImageMagick.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { By, Key } from 'selenium-webdriver'
import { appBinary, startApp } from './harness.mjs'

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-e2e-compare-'))
const output = path.join(folder, 'out')
// The first photo is stored 1200 x 900 with EXIF orientation 6 and shown upright, 900 x 1200.
const photos = [
  { name: 'sideways.jpg', size: '1200x900', orientation: 6 },
  { name: 'second.jpg', size: '1000x700' },
].map((photo) => ({ ...photo, path: path.join(folder, photo.name) }))

/** The JPEG with an EXIF segment holding only the Orientation tag, right after its start marker. */
function withOrientation(jpeg, orientation) {
  const tiff = Buffer.from([0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0])
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff])
  const length = Buffer.alloc(2)
  length.writeUInt16BE(body.length + 2)
  return Buffer.concat([jpeg.subarray(0, 2), Buffer.from([0xff, 0xe1]), length, body, jpeg.subarray(2)])
}
let app

const page = (script, ...args) => app.driver.executeScript(script, ...args)
const stage = () => page(`const r = document.querySelector('[data-testid="compare-stage"]')?.getBoundingClientRect()
  return r ? { x: r.left, y: r.top, width: r.width, height: r.height } : null`)
const split = async () => Number(await page('return document.querySelector(\'[data-testid="compare-split"]\').getAttribute("aria-valuenow")')) / 100

/** Raw 8-bit RGB of a region of an image file, decoded (and turned upright) by ImageMagick. */
function pixels(file, { x, y, width, height }) {
  return execFileSync('convert', [file, '-auto-orient', '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-'], {
    maxBuffer: 64 << 20,
  })
}

/** How many pixels of `a` and `b` differ, and the first that does. */
function differences(a, b, width) {
  let count = 0
  let first = null
  for (let i = 0; i < a.length; i += 3) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
      count++
      first ??= { x: (i / 3) % width, y: Math.floor(i / 3 / width), shown: [...a.subarray(i, i + 3)], file: [...b.subarray(i, i + 3)] }
    }
  }
  return { count, first }
}

before(async () => {
  for (const photo of photos) {
    const jpeg = execFileSync('convert', ['-size', photo.size, 'plasma:', '-quality', '95', 'jpg:-'], { maxBuffer: 64 << 20 })
    fs.writeFileSync(photo.path, photo.orientation ? withOrientation(jpeg, photo.orientation) : jpeg)
  }
  app = await startApp()
  // A save-as preset remembering the output folder: opened files are compressed at once.
  fs.mkdirSync(output)
  // The page writes its first settings file once it has started.
  const read = await app.waitFor(async () => {
    const reply = await app.invoke('read_app_config')
    return reply.ok && reply.value && reply
  }, 'the first settings file')
  const settings = JSON.parse(read.value)
  settings.compression.presets[0].output_dir = output
  settings.compression.presets[0].output_format = 'webp'
  settings.compression.presets[0].quality = 60
  assert.ok((await app.invoke('write_app_config', { content: JSON.stringify(settings, null, 2) })).ok)
  await app.driver.navigate().refresh()
  await app.waitFor(() => page('return !!window.__QUENBLY_IPC__ && document.readyState === "complete"'), 'the page')
})

after(async () => {
  await app?.quit()
  fs.rmSync(folder, { recursive: true, force: true })
})

test('compare: open, zoom to 100 %, move the split, step to the next image, close; the pixels are the files\'', async () => {
  execFileSync(appBinary, photos.map((photo) => photo.path), { timeout: 10000 })
  await app.waitFor(
    async () => (await page('return [...document.querySelectorAll(\'[data-testid="file-row"]\')].map((r) => r.dataset.status).join()')) === 'done,done',
    'both photos compressed',
    60000,
  )
  const written = photos.map((photo) => path.join(output, photo.name.replace('.jpg', '.webp')))
  for (const file of written) assert.ok(fs.existsSync(file), file)

  await app.driver.findElement(By.xpath('//*[@data-testid="file-row"][1]//span[text()="sideways.jpg"]')).click()
  await app.waitFor(() => page('return !!document.querySelector(\'[data-testid="compare-stage"][data-ready]\')'), 'the first frame')
  assert.match(await page('return document.querySelector(\'[data-testid="compare-original-facts"]\').innerText'), /900 × 1200 · JPG/)
  assert.match(await page('return document.querySelector(\'[data-testid="compare-output-facts"]\').innerText'), /900 × 1200 · WEBP/)
  await app.waitFor(async () => /^0\.\d{4}$/.test(await page('return document.querySelector(\'[data-testid="compare-ssim"]\').innerText')), 'the score')

  await app.driver.actions().sendKeys('1').perform()
  await app.waitFor(async () => (await page('return document.querySelector(\'[data-testid="compare-zoom"]\').innerText')) === '100%', '100 %')

  // Move the split to a third of the stage with the pointer.
  const box = await stage()
  const handle = await app.driver.findElement(By.css('[data-testid="compare-split"]'))
  await app.driver.actions().move({ origin: handle }).press().move({ x: Math.round(box.x + box.width / 3), y: Math.round(box.y + box.height / 2) }).release().perform()
  const at = await split()
  assert.ok(Math.abs(at - 1 / 3) < 0.02, `split at ${at}`)

  // At 100 % from fit, zoomed about the stage's centre: the picture's pixel (0, 0) is here.
  const origin = { x: Math.round(box.width / 2 - 900 / 2), y: Math.round(box.height / 2 - 1200 / 2) }
  const splitX = Math.round(at * box.width)
  // Blocks either side of the line, above its grip, which is drawn over the middle of it.
  const block = 96
  const regions = [
    { side: 'original', file: photos[0].path, stageX: splitX - block - 3 },
    { side: 'output', file: written[0], stageX: splitX + 3 },
  ].map((r) => ({ ...r, stageY: Math.round(box.height / 2 - block - 40) }))

  // What the X server shows (a WebDriver screenshot never returns for a view drawn without GPU
  // compositing): the web view sits in the window's frame, which is as wide on every side but
  // the top, where the menu bar may be.
  const [window] = app.visibleWindows()
  const frame = Object.fromEntries(execFileSync('xdotool', ['getwindowgeometry', '--shell', window], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.split('=')).map(([k, v]) => [k, Number(v)]))
  const view = await page('return { width: window.innerWidth, height: window.innerHeight }')
  const border = (frame.WIDTH - view.width) / 2
  const viewAt = { x: frame.X + border, y: frame.Y + frame.HEIGHT - view.height - border }
  let report = []
  const shot = path.join(folder, 'shot.png')
  await app.waitFor(async () => {
    execFileSync('import', ['-window', 'root', shot])
    report = regions.map((r) => {
      const inPicture = { x: r.stageX - origin.x, y: r.stageY - origin.y, width: block, height: block }
      const shown = pixels(shot, { x: viewAt.x + Math.round(box.x) + r.stageX, y: viewAt.y + Math.round(box.y) + r.stageY, width: block, height: block })
      return { side: r.side, ...differences(shown, pixels(r.file, inPicture), block) }
    })
    return report.every((r) => r.count === 0)
  }, 'both sides at 100 % to show the files\' pixels', 10000).catch(() => assert.fail(JSON.stringify(report)))

  // The split line has the focus since it was dragged, and would take Right itself.
  await app.driver.findElement(By.css('[data-testid="compare-next"]')).click()
  await app.waitFor(async () => (await page('return document.querySelector(\'[data-testid="compare-name"]\').innerText')) === 'second.jpg', 'the next image')
  await app.waitFor(() => page('return !!document.querySelector(\'[data-testid="compare-stage"][data-ready]\')'), 'its first frame')
  await app.driver.actions().sendKeys(Key.ESCAPE).perform()
  await app.waitFor(() => page('return !document.querySelector(\'[data-testid="compare-view"]\')'), 'the view to close')
})
