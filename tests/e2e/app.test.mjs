import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdtempSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { appBinary, startApp } from './harness.mjs'

let app

before(async () => {
  app = await startApp()
})

after(async () => {
  await app?.quit()
})

test('the page is served from the app scheme', async () => {
  assert.match(await app.driver.getCurrentUrl(), /^quenbly:\/\/app\//)
  assert.equal(await app.driver.getTitle(), 'Quenbly')
})

test('unknown commands are refused with a clear text', async () => {
  assert.deepEqual(await app.invoke('no_such_command'), { ok: false, error: 'command no_such_command not found' })
})

test('no other page is ever loaded into the view', async () => {
  const requests = []
  const server = createServer((request, response) => {
    requests.push(request.url)
    response.end('<script>window.webkit.messageHandlers.ipc.postMessage("{}")</script>')
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const remote = `http://127.0.0.1:${server.address().port}/`
  try {
    await app.driver.executeScript('window.location.href = arguments[0]', remote)
    await app.driver.executeScript(
      'const f = document.createElement("iframe"); f.src = arguments[0]; document.body.appendChild(f)',
      remote,
    )
    await new Promise((resolve) => setTimeout(resolve, 1500))
    assert.match(await app.driver.getCurrentUrl(), /^quenbly:\/\/app\//)
    assert.deepEqual(requests, [])
  } finally {
    server.close()
  }
})

test('a second launch hands its supported files to the running window', async () => {
  await app.record('quenbly:open-files')
  execFileSync(appBinary, ['/photos/a.svg', '/photos/b.PNG', '/photos/c.jpg'], { timeout: 10000 })
  const delivered = await app.waitFor(async () => (await app.events('quenbly:open-files'))[0], 'open-files')
  assert.deepEqual(delivered, ['/photos/b.PNG', '/photos/c.jpg'])
})

test('a batch compressed from the page reports progress and writes its files', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'quenbly-e2e-'))
  const sources = ['one.jpg', 'two.png'].map((name) => join(folder, name))
  for (const source of sources) execFileSync('convert', ['-size', '640x480', 'plasma:', source])
  const output = join(folder, 'out')

  const images = sources.map((path, index) => ({
    id: `00000000-0000-4000-8000-00000000000${index}`,
    path,
    name: path.split('/').pop(),
    format: path.endsWith('.png') ? 'png' : 'jpg',
    original_size: statSync(path).size,
    width: 640,
    height: 480,
    thumbnail: '',
  }))
  await app.record('compress-progress:e2e-job-1')
  const ran = await app.invoke('compress_batch', {
    images,
    settings: { output_format: 'jpg', quality: 75 },
    resizeStep: null,
    outputDir: output,
    overwrite: false,
    filenameStrategy: 'suffix',
    filenameSuffix: '_small',
    jobId: 'e2e-job-1',
  })
  assert.ok(ran.ok, ran.error)
  assert.deepEqual(ran.value.map((result) => result.status), ['done', 'done'])
  for (const result of ran.value) assert.ok(existsSync(result.temp_path), result.temp_path)

  const events = await app.events('compress-progress:e2e-job-1')
  for (const image of images) {
    const progress = events.filter((event) => event.id === image.id).map((event) => event.progress)
    assert.deepEqual(progress, [4, 8, 22, 36, 84, 92, 100])
  }
})

test('argument errors name the command and the key', async () => {
  assert.deepEqual(await app.invoke('compress_batch', {}), {
    ok: false,
    error: 'invalid args `images` for command `compress_batch`: missing required key images',
  })
})

test('without a panel that shows the tray, closing the window quits the app', async () => {
  const [window] = app.visibleWindows()
  assert.ok(window, 'the main window is visible')
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'key', 'ctrl+w'])
  await app.waitFor(async () => !app.running(), 'the app to quit')
})
