// The real app's updater against a local HTTPS server with a CA and a signing key made for this
// run. The app runs from a copy of its binary that the user owns, which the update replaces: an
// altered download is refused and leaves it as it was; a signed one is found, downloaded with
// progress, verified and installed, and a restart runs the new file.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import crypto from 'node:crypto'
import { once } from 'node:events'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { createInterface } from 'node:readline'

const root = path.resolve(import.meta.dirname, '../..')
const workdir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-e2e-updates-'))
const original = process.env.QUENBLY_APP
const installed = path.join(workdir, 'app', 'quenbly')
const marker = path.join(workdir, 'restarted')
// The new version: a script that says it was started, then bytes it never reaches.
const release = Buffer.concat([Buffer.from(`#!/bin/sh\necho yes > '${marker}'\nexit 0\n`), crypto.randomBytes(200000)])
let server
let app
let port

// minisign texts from an Ed25519 key with a random key id.
const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519')
const keyId = crypto.randomBytes(8)
const rawPublicKey = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url')
const publicKeyLine = Buffer.concat([Buffer.from('Ed'), keyId, rawPublicKey]).toString('base64')

function minisignature(content) {
  const digest = crypto.createHash('blake2b512').update(content).digest()
  const signature = crypto.sign(null, digest, privateKey)
  const comment = 'timestamp:1700000000\tfile:quenbly'
  const commentSignature = crypto.sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey)
  return [
    'untrusted comment: signature from the end-to-end test key',
    Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64'),
    `trusted comment: ${comment}`,
    commentSignature.toString('base64'),
    '',
  ].join('\n')
}

function publish(served, signedContent) {
  fs.mkdirSync(path.join(workdir, 'www'), { recursive: true })
  fs.writeFileSync(path.join(workdir, 'www', 'quenbly-99.0.0'), served)
  const manifest = {
    version: '99.0.0',
    notes: 'Everything is faster',
    pub_date: '2025-06-01T12:00:00Z',
    platforms: {
      [`linux-${os.machine()}`]: {
        url: `https://127.0.0.1:${port}/quenbly-99.0.0`,
        signature: Buffer.from(minisignature(signedContent)).toString('base64'),
      },
    },
  }
  fs.writeFileSync(path.join(workdir, 'www', 'latest.json'), JSON.stringify(manifest))
}

before(async () => {
  server = spawn(path.join(root, 'scripts/update-test-server'), [workdir], { stdio: ['pipe', 'pipe', 'inherit'] })
  const [line] = await once(createInterface({ input: server.stdout }), 'line')
  const info = JSON.parse(line)
  port = info.port
  fs.mkdirSync(path.dirname(installed))
  fs.copyFileSync(original, installed)
  // The app inherits these through WebKitWebDriver.
  Object.assign(process.env, {
    QUENBLY_APP: installed,
    QUENBLY_UPDATE_ENDPOINT: `https://127.0.0.1:${port}/latest.json`,
    QUENBLY_UPDATE_PUBKEY: publicKeyLine,
    QUENBLY_UPDATE_CA_FILE: info.ca_file,
  })
  delete process.env.APPIMAGE
  const { startApp } = await import('./harness.mjs')
  app = await startApp()
})

after(async () => {
  await app?.quit()
  server?.stdin.end()
  fs.rmSync(workdir, { recursive: true, force: true })
})

test('an altered download is refused and the app file is left as it was', async () => {
  const altered = Buffer.from(release)
  altered[1000] ^= 1
  publish(altered, release)
  assert.deepEqual(await app.invoke('shell:updater_install', { version: '99.0.0', progressEvent: 'shell:updater-progress:1' }), {
    ok: false,
    error: 'The update was refused: its signature does not match the downloaded file',
  })
  assert.ok(fs.readFileSync(installed).equals(fs.readFileSync(original)))
})

test('a newer version is found, downloaded with progress, verified and installed', async () => {
  publish(release, release)
  assert.deepEqual(await app.invoke('shell:updater_check'), {
    ok: true,
    value: { version: '99.0.0', body: 'Everything is faster' },
  })
  const event = 'shell:updater-progress:2'
  await app.record(event)
  assert.deepEqual(await app.invoke('shell:updater_install', { version: '99.0.0', progressEvent: event }), {
    ok: true,
    value: null,
  })
  const notices = await app.waitFor(async () => {
    const seen = await app.events(event)
    return seen.at(-1)?.event === 'Finished' && seen
  }, 'the finished notice')
  assert.deepEqual(notices[0], { event: 'Started', contentLength: release.length })
  const progress = notices.slice(1, -1)
  assert.ok(progress.every((notice) => notice.event === 'Progress'))
  assert.equal(progress.reduce((sum, notice) => sum + notice.chunkLength, 0), release.length)
  assert.ok(fs.readFileSync(installed).equals(release))
  assert.equal(fs.statSync(installed).mode & 0o777, 0o755)
  assert.deepEqual(fs.readdirSync(path.dirname(installed)), ['quenbly'])
})

test('a restart runs the installed file', async () => {
  // The app quits at once, so WebDriver may never see the reply: nothing waits for it.
  app.invoke('shell:restart').catch(() => {})
  await app.waitFor(async () => fs.existsSync(marker), 'the new version to start')
})
