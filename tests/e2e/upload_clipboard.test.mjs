// `quenbly --upload-clipboard` against the running app, a real S3 server and the real X clipboard:
// the active workflow compresses and uploads the clipboard's image, the link lands on the
// clipboard in the chosen form, and a notification says so; with no image, a notification says
// that instead.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { appBinary, putOnClipboard, startApp, startNotificationDaemon } from './harness.mjs'

const serverInfo = path.join(process.env.QUENBLY_S3_SERVER_DIR ?? '', 'server.json')
const skip = fs.existsSync(serverInfo) ? false : `no S3 test server (QUENBLY_S3_SERVER_DIR/server.json); ctest starts one`
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-e2e-upload-clipboard-'))
const settingsFile = path.join(process.env.XDG_CONFIG_HOME ?? '', 'app.quenbly.desktop', 'settings.json')
let app
let daemon
let owner

const uploadClipboard = () => {
  const launched = spawnSync(appBinary, ['--upload-clipboard'], { encoding: 'utf8', timeout: 30000 })
  assert.equal(launched.status, 0, launched.stderr)
}
const clipboardText = () => execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8' })

// The settings a user would have made: a provider for the test bucket, the upload workflow
// selected with it, its outputs saved into a folder, links copied as Markdown.
function uploadSettings(text, server) {
  const doc = JSON.parse(text)
  doc.upload.providers = [{
    id: 'local', name: 'Local', type: 's3-compatible', preset: 's3-compatible', accountId: '', bucket: server.bucket,
    region: 'us-east-1', endpoint: server.http_endpoint, accessKeyId: server.access_key_id,
    secretAccessKey: server.secret_access_key, sessionToken: '', publicBaseUrl: `${server.http_endpoint}/${server.bucket}`,
    pathPrefix: '', forcePathStyle: true,
  }]
  doc.upload.selectedProviderId = 'local'
  doc.workflows.selectedWorkflowId = 'workflow-compress-and-upload'
  const workflow = doc.workflows.items.find((w) => w.id === 'workflow-compress-and-upload')
  for (const step of workflow.steps) {
    if (step.type === 'upload') step.providerId = 'local'
    if (step.type === 'compression') doc.compression.presets.find((p) => p.id === step.presetId).output_dir = path.join(folder, 'out')
  }
  doc.preferences.linkFormat = 'markdown'
  return JSON.stringify(doc, null, 2)
}

before(async () => {
  if (skip) return
  const server = JSON.parse(fs.readFileSync(serverInfo, 'utf8'))
  fs.mkdirSync(path.join(folder, 'out'))
  execFileSync('convert', ['-size', '240x160', 'plasma:', path.join(folder, 'screenshot.png')])
  fs.writeFileSync(path.join(folder, 'note.txt'), 'not an image')
  // The first start writes the settings the page makes; the second reads them as the user left them.
  app = await startApp()
  const written = await app.waitFor(async () => fs.existsSync(settingsFile) && fs.readFileSync(settingsFile, 'utf8'), 'the first settings')
  await app.quit()
  fs.writeFileSync(settingsFile, uploadSettings(written, server))
  daemon = startNotificationDaemon(folder)
  app = await startApp()
})

after(async () => {
  owner?.kill()
  daemon?.kill()
  await app?.quit()
  // Later tests start from a fresh installation.
  if (!skip) fs.rmSync(settingsFile, { force: true })
  fs.rmSync(folder, { recursive: true, force: true })
})

test('the clipboard image is compressed, uploaded, and its link copied as Markdown', { skip }, async () => {
  owner = putOnClipboard('image/png', path.join(folder, 'screenshot.png'))
  uploadClipboard()
  const link = await app.waitFor(async () => {
    const text = clipboardText()
    return text.startsWith('![') && text
  }, 'the link on the clipboard', 60000)
  const server = JSON.parse(fs.readFileSync(serverInfo, 'utf8'))
  const [, name, address] = /^!\[(.*)\]\((.*)\)$/.exec(link)
  assert.match(name, /^Pasted image \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.png$/)
  assert.ok(address.startsWith(`${server.http_endpoint}/${server.bucket}/`), address)
  // The object is there, served as an image (read back signed, with curl).
  const headers = execFileSync('curl', ['-s', '-f', '-I', '--path-as-is', '--netrc-file', server.netrc_file,
    '--aws-sigv4', 'aws:amz:us-east-1:s3', '-H', 'x-amz-content-sha256: UNSIGNED-PAYLOAD', address], { encoding: 'utf8' })
  assert.match(headers, /^content-type: image\/(png|webp|jpeg|avif)\r?$/im)
  const said = await app.waitFor(async () => daemon.notifications().join('\n').includes(address) && daemon.notifications(), 'the notification')
  assert.match(said.join('\n'), /Quenbly upload\tLink copied to the clipboard:/)
})

test('with no image on the clipboard, a notification says so and the clipboard keeps its text', { skip }, async () => {
  owner?.kill()
  owner = putOnClipboard('text/plain', path.join(folder, 'note.txt'))
  uploadClipboard()
  await app.waitFor(async () => daemon.notifications().some((n) => n === 'Quenbly upload\tThere is no image on the clipboard.'), 'the notification')
  assert.equal(clipboardText(), 'not an image')
})
