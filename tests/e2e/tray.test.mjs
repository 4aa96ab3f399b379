// The tray as a desktop sees it: a StatusNotifier watcher on the tests' session bus (the panel's
// side, tests/e2e/status_notifier_host.py) reads the indicator's picture, title and menu and
// clicks its items; dunst, a real notification daemon, logs what it is asked to show. Quick
// compress runs GTK's own file dialog, found and closed with xdotool.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { setTimeout as sleep } from 'node:timers/promises'
import { appBinary, startApp, startNotificationDaemon } from './harness.mjs'

const workdir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-e2e-tray-'))
const settingsFile = path.join(process.env.XDG_CONFIG_HOME, 'app.quenbly.desktop', 'settings.json')
const dialogTitle = 'Choose images to compress'
let host
let dunst
let app
let idlePicture

// The panel: one request line in, one answer line out; registrations arrive on their own.
function startPanel() {
  const panel = spawn('/usr/bin/python3', [path.join(import.meta.dirname, 'status_notifier_host.py')], {
    stdio: ['pipe', 'pipe', 'inherit'],
  })
  const answers = []
  const waiting = []
  const registered = []
  createInterface({ input: panel.stdout }).on('line', (line) => {
    const message = JSON.parse(line)
    if ('registered' in message) registered.push(message.registered)
    else if (waiting.length) waiting.shift()(message)
    else answers.push(message)
  })
  const next = () => (answers.length ? Promise.resolve(answers.shift()) : new Promise((resolve) => waiting.push(resolve)))
  return {
    registered,
    ready: next(),
    async ask(request) {
      panel.stdin.write(JSON.stringify(request) + '\n')
      const answer = await next()
      if (answer.error) throw new Error(answer.error)
      return answer
    },
    stop: () => panel.kill(),
  }
}

const item = () => host.ask({ op: 'item' })
const picture = async () => fs.readFileSync((await item()).icon)
const labels = (menu) => menu.children.map((child) => child.label)
const findItem = (menu, label) => menu.children.find((child) => child.label === label)
const click = (menuItem) => host.ask({ op: 'click', id: menuItem.id })
async function clickItem(label) {
  await click(findItem((await item()).menu, label))
}

function dialogWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${dialogTitle}$`], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean)
  } catch {
    return []  // xdotool exits 1 when nothing matches
  }
}

before(async () => {
  // The session's earlier tests leave settings behind (a last run among them): start afresh.
  fs.rmSync(settingsFile, { force: true })
  host = startPanel()
  await host.ready
  dunst = startNotificationDaemon(workdir)
  app = await startApp()
  await app.waitFor(async () => host.registered.length > 0, 'the tray to register')
  // The page writes a fresh settings file on first start; the menus are rebuilt from it.
  await app.waitFor(async () => findItem((await item()).menu, 'Switch Workflow').children?.length, 'the workflows')
  idlePicture = await picture()
})

after(async () => {
  await app?.quit()
  host?.stop()
  dunst?.kill()
  fs.rmSync(workdir, { recursive: true, force: true })
})

test('the tray registers with the desktop and shows the idle face, its title and its menu', async () => {
  const { icon, title, menu } = await item()
  const folder = path.join(process.env.XDG_RUNTIME_DIR, 'quenbly')
  assert.equal(path.dirname(icon), folder)
  assert.equal(fs.statSync(folder).mode & 0o777, 0o700)
  assert.deepEqual(fs.readdirSync(folder), [path.basename(icon)])
  assert.deepEqual([idlePicture.readUInt32BE(16), idlePicture.readUInt32BE(20)], [32, 32])
  assert.equal(title, 'Quenbly')
  assert.deepEqual(labels(menu), ['Open Quenbly', 'Quick Compress...', 'Upload Clipboard Image', 'Switch Workflow', 'Open Last Output Folder', 'Quit'])
  assert.equal(findItem(menu, 'Open Last Output Folder').enabled, false)

  const settings = JSON.parse(fs.readFileSync(settingsFile, 'utf8'))
  const workflows = findItem(menu, 'Switch Workflow').children
  assert.deepEqual(labels({ children: workflows }), settings.workflows.items.map((workflow) => workflow.name))
  assert.deepEqual(
    workflows.map((workflow) => workflow['toggle-state']),
    settings.workflows.items.map((workflow) => (workflow.id === settings.workflows.selectedWorkflowId ? 1 : 0)),
  )
})

test('choosing a workflow in the tray writes only the two selections and the page reloads them', async () => {
  const before = fs.readFileSync(settingsFile, 'utf8')
  const settings = JSON.parse(before)
  const chosen = settings.workflows.items.find((workflow) => workflow.id !== settings.workflows.selectedWorkflowId)
  const compression = chosen.steps.find((step) => step.type === 'compression')
  await app.record('quenbly:preset-changed')

  const workflows = findItem((await item()).menu, 'Switch Workflow').children
  await click(workflows.find((workflow) => workflow.label === chosen.name))
  assert.deepEqual(await app.waitFor(async () => (await app.events('quenbly:preset-changed'))[0], 'the page'), chosen.id)

  let expected = before.replace(
    `"selectedWorkflowId": "${settings.workflows.selectedWorkflowId}"`,
    `"selectedWorkflowId": "${chosen.id}"`,
  )
  if (compression) {
    expected = expected.replace(
      `"selectedPresetId": "${settings.compression.selectedPresetId}"`,
      `"selectedPresetId": "${compression.presetId}"`,
    )
  }
  assert.equal(fs.readFileSync(settingsFile, 'utf8'), expected)
  const chosenIndex = settings.workflows.items.indexOf(chosen)
  await app.waitFor(
    async () =>
      (await app.driver.executeScript(`return [...document.querySelectorAll('[data-testid="workflow-choice"]')]
        .findIndex((choice) => choice.getAttribute('aria-checked') === 'true')`)) === chosenIndex,
    'the main screen to show the chosen workflow',
  )
  const rebuilt = findItem((await item()).menu, 'Switch Workflow').children
  assert.deepEqual(
    rebuilt.filter((workflow) => workflow['toggle-state'] === 1).map((workflow) => workflow.label),
    [chosen.name],
  )
})

test('quick compress opens one dialog however often it is chosen; cancelling leaves the tray idle', async () => {
  await clickItem('Quick Compress...')
  const [dialog] = await app.waitFor(async () => dialogWindows().length && dialogWindows(), 'the file dialog')
  const busy = await item()
  assert.equal(busy.title, 'Quenbly \u00b7 Choosing images...')
  assert.notDeepEqual(fs.readFileSync(busy.icon), idlePicture)

  await clickItem('Quick Compress...')
  await clickItem('Quick Compress...')
  await sleep(1000)
  assert.deepEqual(dialogWindows(), [dialog])

  execFileSync('xdotool', ['windowfocus', '--sync', dialog, 'key', 'Escape'])
  await app.waitFor(async () => dialogWindows().length === 0, 'the dialog to close')
  await app.waitFor(async () => (await picture()).equals(idlePicture), 'the idle face')
  assert.equal((await item()).title, 'Quenbly')
  assert.deepEqual(dunst.notifications(), [])
})

test('a failed quick compress notifies, shows the failed face, and turns idle again after 4 s', async () => {
  const saved = fs.readFileSync(settingsFile)
  fs.writeFileSync(settingsFile, '{"workflows": ')
  try {
    await clickItem('Quick Compress...')
    const [notice] = await app.waitFor(async () => dunst.notifications().length && dunst.notifications(), 'the notification')
    const failedAt = Date.now()
    const [title, message] = notice.split('\t')
    assert.equal(title, 'Quenbly compression failed')
    assert.match(message, / Open the main window for details\.$/)
    const failed = await item()
    assert.equal(failed.title, `${title} \u00b7 ${message}`)
    assert.notDeepEqual(fs.readFileSync(failed.icon), idlePicture)

    await app.waitFor(async () => (await picture()).equals(idlePicture), 'the idle face', 10000)
    assert.ok(Date.now() - failedAt > 3000, 'the failed face shows for 4 s')
    assert.equal((await item()).title, 'Quenbly')
  } finally {
    fs.writeFileSync(settingsFile, saved)
  }
})

test('with a panel showing the tray, closing the window hides it; the tray or a supported file brings it back', async () => {
  const hide = async () => {
    const [window] = app.visibleWindows()
    execFileSync('xdotool', ['windowfocus', '--sync', window, 'key', 'ctrl+w'])
    await app.waitFor(async () => app.visibleWindows().length === 0, 'the window to hide')
    assert.ok(app.running())
  }
  await hide()
  await clickItem('Open Quenbly')
  await app.waitFor(async () => app.visibleWindows().length === 1, 'the tray to bring the window back')

  // A second launch hands its files to the hidden window, which comes forward only for images.
  await hide()
  execFileSync(appBinary, ['/photos/a.svg', '/photos/notes.txt'], { timeout: 10000 })
  await sleep(1500)
  assert.deepEqual(app.visibleWindows(), [])
  execFileSync(appBinary, ['/photos/c.jpg'], { timeout: 10000 })
  await app.waitFor(async () => app.visibleWindows().length === 1, 'a supported file to bring the window back')
})

test('Quit in the tray ends the app at once, even with the file dialog open', async () => {
  await clickItem('Quick Compress...')
  await app.waitFor(async () => dialogWindows().length, 'the file dialog')
  await clickItem('Quit')
  await app.waitFor(async () => !app.running(), 'the app to end', 5000)
})

test('of the picked files, only images reach the main window', async () => {
  await app.quit()
  const registrations = host.registered.length  // an indicator may register more than once
  process.env.QUENBLY_DIALOG_ANSWERS = JSON.stringify([['/pictures/Holiday.JPG', '/pictures/notes.txt']])
  try {
    app = await startApp()
  } finally {
    delete process.env.QUENBLY_DIALOG_ANSWERS
  }
  await app.waitFor(async () => host.registered.length > registrations, 'the tray to register')
  await app.record('quenbly:open-files')
  await clickItem('Quick Compress...')
  const delivered = await app.waitFor(async () => (await app.events('quenbly:open-files'))[0], 'open-files')
  assert.deepEqual(delivered, ['/pictures/Holiday.JPG'])
})
