// Browser tests of the main screen and the settings view, driven through the fake desktop
// bridge: drops, runs with progress and upload events, confirmations, deep links and edits.
// Screenshots of the main screen and of every settings section go to test-results/.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { bridge, choose, openPage, shoot } from './harness.mjs'

let page, session

const settings = () => bridge(page, (b) => b.settings())
/** Changes settings.json and has the page reload it, as after a menu's workflow switch. */
async function editSettings(change, arg) {
  await bridge(page, (b, [source, a]) => {
    const doc = b.settings()
    new Function('doc', 'a', `(${source})(doc, a)`)(doc, a)
    b.setSettings(doc)
    b.emit('quenbly:preset-changed', doc.workflows.selectedWorkflowId)
  }, [change.toString(), arg])
  await page.waitForTimeout(100)
}
const sent = (cmd) => bridge(page, (b, c) => b.sent(c), cmd)
const rows = () => page.getByTestId('file-row').evaluateAll((els) => els.map((el) => el.dataset.status))
const dragDrop = (notice) => bridge(page, (b, n) => b.emit('shell:drag-drop', n), notice)
const go = (hash) => page.evaluate((h) => (location.hash = h), hash)
const section = () => page.getByTestId('settings-section').getAttribute('data-section')
const expandedCards = () => page.locator('[data-card][data-expanded]').evaluateAll((els) => els.map((el) => el.dataset.cardId))

describe('main screen and settings in a real browser', { concurrency: false }, () => {
  before(async () => {
    session = await openPage({ permissions: ['clipboard-read', 'clipboard-write'] })
    page = session.page
    await page.getByText('Drag images here').waitFor()
  })

  after(async () => {
    await session?.close()
  })

  test('dropping images runs the save-as workflow: load, compress with the exact arguments, rows done with savings', async () => {
    await editSettings((doc) => (doc.compression.presets[0].output_dir = '/out'))
    await bridge(page, (b) => {
      b.run.failing = ['broken.png']
      b.run.unusable = { 'notes.pdf': 'Not a supported image type', folder: 'No images in this folder' }
      b.hold()
    })
    await shoot(page, 'main-empty')
    await dragDrop({ type: 'enter' })
    await dragDrop({ type: 'over', position: { x: 880, y: 600 } })
    await page.getByText('Release to add images').waitFor()
    await dragDrop({ type: 'drop', position: { x: 880, y: 600 }, paths: ['/pics/a.PNG', '/pics/notes.pdf', '/pics/folder', '/pics/b.jpg', '/pics/broken.png'] })
    await page.getByTestId('batch-progress').waitFor()
    // Every dropped path goes to the intake, which names those it cannot add.
    assert.deepEqual(await sent('load_images'), [{ paths: ['/pics/a.PNG', '/pics/notes.pdf', '/pics/folder', '/pics/b.jpg', '/pics/broken.png'] }])
    assert.deepEqual(await page.getByTestId('rejected-file').evaluateAll((els) => els.map((el) => [...el.children].map((c) => c.textContent))), [
      ['notes.pdf', 'Not a supported image type'], ['folder', 'No images in this folder'],
    ])
    assert.equal(await page.getByTestId('rejected-files').getByRole('heading').innerText(), '2 files could not be added')
    const [args] = await sent('compress_batch')
    assert.deepEqual(Object.keys(args).sort(), ['filenameStrategy', 'filenameSuffix', 'images', 'jobId', 'keepDates', 'outputDir', 'overwrite', 'resizeStep', 'settings', 'trashOriginals'])
    assert.deepEqual({ ...args, images: args.images.map((i) => Object.keys(i).join()), jobId: /^job-\d+-[0-9a-z]{6}$/.test(args.jobId) }, {
      images: Array(3).fill('id,path,name,format,original_size,width,height,subfolder'),
      settings: { output_format: 'original', quality: 75 }, resizeStep: null, outputDir: '/out', overwrite: false,
      filenameStrategy: 'original', filenameSuffix: '_compressed', jobId: true, trashOriginals: true, keepDates: false,
    })
    assert.deepEqual(await rows(), ['compressing', 'compressing', 'compressing'])
    assert.equal(await page.getByTestId('run-button').innerText(), 'compressing...')
    await shoot(page, 'main-running')

    await bridge(page, (b) => b.release())
    await page.getByTestId('summary-done').waitFor()
    assert.deepEqual(await rows(), ['done', 'done', 'error'])
    assert.deepEqual(await page.getByTestId('row-savings').allInnerTexts(), ['-62.0%', '-62.0%', ''])
    // Over the two images that are done; the failed one saved nothing, and the label says so.
    assert.equal(await page.getByTestId('summary-savings').innerText(), '-62.0%')
    assert.equal(await page.getByTestId('summary-saved-label').innerText(), 'saved on 2 finished')
    assert.equal(await page.getByTestId('summary-partial').innerText(), '2 ok, 1 failed')
    assert.equal(await page.getByText('Unsupported format: gif').filter({ visible: true }).count(), 0, 'the failure text is kept on the row, not printed')
    assert.match(await page.getByTestId('file-row').nth(2).getAttribute('aria-describedby').then((id) => page.locator(`#${id}`).textContent()), /^failed: Unsupported format: gif$/)
    assert.deepEqual(await bridge(page, (b) => b.listening().filter((e) => e.startsWith('compress-progress:'))), [])
    assert.equal(await page.getByTestId('run-button').count(), 0, 'nothing left to run')
    await page.waitForFunction(() => window.__fakeBridge.settings().lastRun?.successCount === 2)
    assert.deepEqual((await settings()).lastRun, { ...(await settings()).lastRun, outputDir: '/out', successCount: 2, failedCount: 1 })
    await shoot(page, 'main-done')

    await page.getByRole('button', { name: 'Show in folder' }).first().click()
    assert.deepEqual((await sent('reveal_in_folder')).at(-1), { path: '/out/a.PNG' })
    await page.getByRole('button', { name: 'clear' }).click()
    await page.getByText('Drag images here').waitFor()
  })

  test('an overwrite preset only adds dropped images; the run button asks with the count', async () => {
    await editSettings((doc) => (doc.workflows.items[0].steps[0].presetId = 'preset-basic-overwrite'))
    await dragDrop({ type: 'drop', position: { x: 10, y: 10 }, paths: ['/pics/x.png', '/pics/y.png'] })
    await page.getByText('2 files', { exact: true }).waitFor()
    assert.deepEqual(await rows(), ['pending', 'pending'])
    await page.getByTestId('run-button').click()
    await page.waitForFunction(() => window.__fakeBridge.sent('shell:ask_dialog').length === 1)
    assert.deepEqual((await sent('shell:ask_dialog'))[0], {
      message: 'Overwrite 2 original files? The originals go to the Trash; Undo Last Run puts them back.', title: 'Confirm overwrite', kind: 'warning', okLabel: 'Overwrite', cancelLabel: 'Cancel',
    })
    assert.deepEqual(await rows(), ['pending', 'pending'])
    assert.equal((await sent('compress_batch')).length, 1, 'declining starts nothing')

    await bridge(page, (b) => b.answer('shell:ask_dialog', true))
    await page.getByTestId('run-button').click()
    await page.getByTestId('summary-done').waitFor()
    assert.deepEqual((await sent('compress_batch')).at(-1), { ...(await sent('compress_batch')).at(-1), outputDir: null, overwrite: true })
    await page.getByRole('button', { name: 'clear' }).click()
  })

  test('files that cannot be used are named with their reason until dismissed', async () => {
    await bridge(page, (b) => (b.run.unusable = { 'fake.jpg': 'Not a JPEG file: starts with 0x68 0x69', 'truncated.png': 'PNG data ends early', 'empty.png': 'The file is empty' }))
    await dragDrop({ type: 'drop', position: { x: 10, y: 10 }, paths: ['/pics/photo.jpg', '/pics/fake.jpg', '/pics/truncated.png', '/pics/empty.png'] })
    await page.getByText('1 file', { exact: true }).waitFor()
    const notice = page.getByTestId('rejected-files')
    assert.equal(await notice.getByRole('heading').innerText(), '3 files could not be added')
    assert.deepEqual(await notice.getByTestId('rejected-file').evaluateAll((els) => els.map((el) => [...el.children].map((c) => c.textContent))), [
      ['fake.jpg', 'Not a JPEG file: starts with 0x68 0x69'], ['truncated.png', 'PNG data ends early'], ['empty.png', 'The file is empty'],
    ])
    await shoot(page, 'main-rejected-en-US')
    // Dropped on the list, not on the empty screen: added all the same, a listed path once.
    await dragDrop({ type: 'drop', position: { x: 10, y: 10 }, paths: ['/pics/more.png', '/pics/photo.jpg'] })
    await page.getByText('2 files', { exact: true }).waitFor()
    assert.deepEqual((await sent('load_images')).at(-1), { paths: ['/pics/more.png'] })
    // Add folder: the chooser opens beside the images listed last, and the folder goes to the intake.
    await bridge(page, (b) => b.answer('shell:choose_directory', '/pics/trip'))
    await page.getByTestId('add-folder').click()
    await page.getByText('3 files', { exact: true }).waitFor()
    assert.deepEqual(await sent('shell:choose_directory'), [{ title: 'Choose a folder of images', startIn: '/pics', acceptLabel: 'Select', cancelLabel: 'Cancel' }])
    assert.deepEqual((await sent('load_images')).at(-1), { paths: ['/pics/trip'] })
    await notice.getByRole('button', { name: 'Dismiss' }).click()
    assert.equal(await notice.count(), 0)
    await page.getByRole('button', { name: 'clear' }).click()
  })

  test('an upload workflow without a complete provider cannot run; a complete one uploads and copies addresses', async () => {
    await editSettings((doc) => {
      doc.compression.presets[1].output_dir = '/out'
      doc.upload.providers = [{ id: 'p1', name: 'Photos', type: 's3-compatible', preset: 'minio', accountId: '', bucket: 'photos', region: 'us-east-1',
        endpoint: '', accessKeyId: 'AK', secretAccessKey: 'SK', sessionToken: '', publicBaseUrl: 'https://cdn.example.com', pathPrefix: '', forcePathStyle: true }]
      doc.workflows.selectedWorkflowId = 'workflow-compress-and-upload'
      doc.workflows.items[1].steps[1].providerId = 'p1'
    })
    await dragDrop({ type: 'drop', position: { x: 10, y: 10 }, paths: ['/pics/cat "best" [1].png'] })
    await page.getByText('1 file', { exact: true }).waitFor()
    assert.equal(await page.getByTestId('run-button').isDisabled(), true, 'no endpoint for an S3-compatible service')
    // The disabled button says why, and links to where it is fixed.
    const blocked = page.getByTestId('run-blocked')
    assert.equal(await blocked.innerText(), 'Upload is off: “Photos” has no endpoint. Open settings')
    assert.equal(await page.getByTestId('run-button').getAttribute('aria-describedby'), 'run-blocked')
    assert.equal(await blocked.getByRole('link').getAttribute('href'), '#/settings?section=providers&provider=p1')
    await editSettings((doc) => (doc.upload.providers[0].secretAccessKey = ''))
    await blocked.getByText('the secret access key of “Photos” is missing', { exact: false }).waitFor()
    await editSettings((doc) => (doc.upload.providers[0].secretAccessKey = 'SK'))
    assert.equal((await sent('compress_batch')).length, 2)

    await editSettings((doc) => (doc.upload.providers[0].endpoint = 'http://127.0.0.1:9000'))
    assert.equal(await page.getByTestId('run-button').innerText(), 'Upload')
    await page.getByTestId('run-button').click()
    await page.getByTestId('summary-done').waitFor()
    const [upload] = await sent('upload_batch')
    assert.deepEqual(Object.keys(upload).sort(), ['files', 'jobId', 'provider', 'workflow'])
    assert.deepEqual(upload.files, [{ id: upload.files[0].id, sourcePath: '/out/cat "best" [1].png', originalName: 'cat "best" [1].png' }])
    assert.equal(upload.provider.id, 'p1')
    assert.equal(upload.workflow.id, 'workflow-compress-and-upload')
    const url = 'https://cdn.example.com/2025/01/02/cat%20%22best%22%20%5B1%5D.png'
    await page.getByText(url).waitFor()
    assert.equal(await page.getByTestId('summary-done').innerText(), 'done · files uploaded')
    await page.getByTestId('workflow-switch').click()
    await page.getByTestId('workflow-choice').filter({ hasText: 'Compress only' }).click()
    await page.waitForFunction(() => window.__fakeBridge.settings().workflows.selectedWorkflowId === 'workflow-compress-only')
    assert.equal(await page.getByTestId('summary-done').innerText(), 'done · files uploaded', 'a result keeps the workflow it ran with')
    await page.getByTestId('workflow-choice').filter({ hasText: 'Compress and upload' }).click()
    await page.waitForFunction(() => window.__fakeBridge.settings().workflows.selectedWorkflowId === 'workflow-compress-and-upload')
    await page.getByTestId('workflow-switch').click()

    const copied = []
    for (const item of ['Copy URL', 'Copy Markdown', 'Copy HTML']) {
      await page.getByRole('button', { name: 'Copy', exact: true }).click()
      await page.getByRole('menuitem', { name: item }).click()
      copied.push(await page.evaluate(() => navigator.clipboard.readText()))
    }
    assert.deepEqual(copied, [url, `![cat "best" 1.png](${url})`, `<img src="${url}" alt="cat &quot;best&quot; [1].png" />`])
    await page.getByRole('button', { name: 'clear' }).click()
  })

  test('files opened while the settings still load run with the stored settings, not the built-in ones', async () => {
    await editSettings((doc) => (doc.compression.presets[0].output_dir = '/out'))
    await bridge(page, (b) => b.gate(['read_app_config']))
    await page.reload()
    await page.waitForFunction(() => window.__fakeBridge.listening().includes('quenbly:open-files'))
    await bridge(page, (b) => b.emit('quenbly:open-files', ['/pics/opened.png']))
    await page.waitForTimeout(100)
    await bridge(page, (b) => b.openGate())
    await page.waitForFunction(() => window.__fakeBridge.sent('compress_batch').length === 1)
    assert.equal((await sent('compress_batch'))[0].outputDir, '/out')
    assert.deepEqual(await sent('shell:choose_directory'), [])
    await page.getByRole('button', { name: 'clear' }).click()
  })

  test('settings deep links pick the section and open the card; checkUpdate checks on every arrival', async () => {
    const checks = async () => (await sent('shell:updater_check')).length
    await go('#/settings?provider=p1')
    await page.locator('[data-card="provider"][data-expanded]').waitFor()
    assert.equal(await section(), 'providers')
    await page.waitForFunction(() => window.__fakeBridge.settings().upload.selectedProviderId === 'p1')

    await go('#/settings?workflow=workflow-compress-only')
    await page.locator('[data-card="workflow"][data-expanded]').waitFor()
    assert.deepEqual(await expandedCards(), ['workflow-compress-only'])
    await go('#/settings?section=presets&workflow=workflow-compress-and-upload')
    await page.locator('[data-section="presets"]').waitFor()
    assert.deepEqual(await expandedCards(), [], 'the section wins: no workflow opens in the presets section')
    await go('#/settings?section=presets&preset=does-not-exist')
    assert.deepEqual(await expandedCards(), [])

    const before = await checks()
    await go('#/settings?section=updates&checkUpdate=1')
    await page.getByTestId('update-status').getByText('Quenbly is up to date.').waitFor()
    await page.getByRole('button', { name: 'General' }).click()
    assert.equal(await page.evaluate(() => location.hash), '#/settings?section=general&checkUpdate=1')
    await page.getByRole('button', { name: 'Updates' }).click()
    await page.waitForFunction((n) => window.__fakeBridge.sent('shell:updater_check').length === n + 2, before)
    // The menu's "Check for Updates" asks again while the page shows the updates section already.
    for (const n of [3, 4]) {
      await bridge(page, (b) => b.emit('quenbly:navigate', '#/settings?section=updates&checkUpdate=1'))
      await page.waitForFunction(([m, expected]) => window.__fakeBridge.sent('shell:updater_check').length === m + expected, [before, n])
    }
    await shoot(page, 'settings-updates-en-US')
  })

  test('settings edits are written through write_app_config; new providers get focus; the connection test shows what it resolved', async () => {
    await go('#/settings?section=presets')
    await page.getByRole('button', { name: 'Add preset' }).click()
    const name = page.locator('[data-card="preset"][data-expanded] input[type="text"]').first()
    assert.equal(await name.evaluate((el) => el === document.activeElement && el.selectionEnd - el.selectionStart === el.value.length), true)
    await name.fill('Tiny')
    await choose(page, 'Output Format', 'WebP')
    await choose(page, 'Compression Level', 'Smallest Q50')
    await page.waitForFunction(() => window.__fakeBridge.settings().compression.presets.some((p) => p.name === 'Tiny' && p.output_format === 'webp' && p.quality === 50))
    assert.match(await page.evaluate(() => location.hash), /section=presets&preset=preset-\d+-/)
    await shoot(page, 'settings-presets-en-US')

    await page.getByRole('navigation').getByRole('button', { name: /^Upload/ }).click()
    await page.getByRole('button', { name: 'Add Upload Provider' }).click()
    await page.getByRole('menuitem', { name: /S3-Compatible/ }).click()
    const card = page.locator('[data-card="provider"][data-expanded]')
    assert.equal(await card.locator('input').first().evaluate((el) => el === document.activeElement), true)
    // Typed key by key, the address stays as typed; leaving the field settles its scheme.
    const endpoint = card.getByLabel('Endpoint')
    await endpoint.pressSequentially('http://127.0.0.1:9000')
    assert.equal(await endpoint.inputValue(), 'http://127.0.0.1:9000')
    await endpoint.fill('')
    await endpoint.pressSequentially('minio.lan:9000')
    assert.equal(await endpoint.inputValue(), 'minio.lan:9000')
    await endpoint.press('Tab')
    assert.equal(await endpoint.inputValue(), 'https://minio.lan:9000')
    await endpoint.fill('localhost:9000')
    await endpoint.blur()
    assert.equal(await endpoint.inputValue(), 'http://localhost:9000')
    await card.getByLabel('Bucket').fill('shots')
    await card.getByRole('button', { name: 'Test Connection' }).click()
    await card.getByText('Connected: Bucket shots is reachable').waitFor()
    assert.equal(await card.getByTestId('connection-resolved').innerText(), 'Resolved endpoint: http://localhost:9000 · region: us-east-1')
    const tested = (await sent('test_upload_provider_connection')).at(-1).provider
    assert.deepEqual([tested.name, tested.preset, tested.endpoint, tested.bucket], ['S3 Compatible 2', 's3-compatible', 'http://localhost:9000', 'shots'])
    await page.waitForFunction(() => window.__fakeBridge.settings().upload.providers.some((p) => p.bucket === 'shots'))
    await shoot(page, 'settings-providers-en-US')
  })

  test('a size limit set in the preset editor goes with the run; each row says what the limit chose', async () => {
    await go('#/settings?section=presets&preset=preset-basic-save-as')
    const card = page.locator('[data-card="preset"][data-expanded]')
    await card.getByRole('switch', { name: 'At most' }).click()
    await page.waitForFunction(() => window.__fakeBridge.settings().compression.presets[0].maxSize === 150000)
    await card.getByLabel('Largest size').fill('2')
    await choose(page, 'Unit', 'MB')
    await card.getByRole('switch', { name: 'Allow smaller dimensions' }).click()
    await page.waitForFunction(() => {
      const preset = window.__fakeBridge.settings().compression.presets[0]
      return preset.maxSize === 2000000 && preset.allowSmallerDimensions && preset.minQuality === 30
    })

    await editSettings((doc) => {
      doc.compression.presets[0].output_dir = '/out'
      doc.workflows.selectedWorkflowId = 'workflow-compress-only'
      doc.workflows.items[0].steps = [{ id: 's', type: 'compression', presetId: 'preset-basic-save-as' }]
    })
    await bridge(page, (b) => {
      const outcome = (state, quality, width = null, height = null) => ({ state, limit: 2000000, quality, width, height })
      b.run.sizeLimits = {
        'fits.jpg': { size: 1990000, outcome: outcome('fits', 62) },
        'shrunk.jpg': { size: 1500000, outcome: outcome('fits', 30, 2400, 1600) },
        'over.tif': { size: 3100000, outcome: outcome('over', null) },
      }
    })
    await go('#/')
    await page.getByText('Drag images here').waitFor()
    await dragDrop({ type: 'drop', position: { x: 880, y: 600 }, paths: ['/pics/fits.jpg', '/pics/shrunk.jpg', '/pics/over.tif'] })
    await page.getByTestId('summary-over-limit').waitFor()
    const [args] = (await sent('compress_batch')).slice(-1)
    assert.deepEqual(args.settings, { output_format: 'original', quality: 75, max_size: 2000000, min_quality: 30, allow_smaller_dimensions: true })
    assert.deepEqual(await page.getByTestId('size-limit-note').allInnerTexts(),
      ['· quality 62', '· quality 30 · 2400×1600', '· could not reach 2 MB: 3.1 MB'])
    assert.equal(await page.getByTestId('summary-over-limit').innerText(), '1 over the size limit')
    await shoot(page, 'main-size-limit')
    await bridge(page, (b) => (b.run.sizeLimits = {}))
    await page.getByRole('button', { name: 'clear' }).click()
    await editSettings((doc) => (doc.compression.presets[0].maxSize = null))
    await go('#/settings?section=presets')
  })

  test('deleting asks first; the last preset cannot be deleted', async () => {
    await page.getByRole('button', { name: 'Presets' }).click()
    const deletes = page.locator('[data-card="preset"]').getByRole('button', { name: 'Delete' })
    await deletes.first().click()
    await page.getByRole('alertdialog').getByText('Delete this preset?').waitFor()
    await page.getByRole('button', { name: 'Cancel' }).click()
    assert.equal(await deletes.count(), 6)
    while ((await deletes.count()) > 1) {
      await deletes.first().click()
      await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click()
      await page.getByRole('alertdialog').waitFor({ state: 'detached' })
    }
    assert.equal(await deletes.first().isDisabled(), true)
    await page.waitForFunction(() => window.__fakeBridge.settings().compression.presets.length === 1)
  })

  test('screenshots: the main screen (empty, running, done) and every settings section in both languages', async () => {
    await editSettings((doc) => {
      doc.workflows.selectedWorkflowId = 'workflow-compress-only'
      doc.compression.presets[0].output_dir = '/out'
      doc.workflows.items[0].steps = [{ id: 's1', type: 'resize', presetId: 'resize-long-edge-1600' }, { id: 's2', type: 'compression', presetId: doc.compression.presets[0].id }]
    })
    for (const [locale, language, emptyText] of [['en-US', 'English', 'Drag images here'], ['zh-CN', '中文', '拖拽图片到此处']]) {
      await go('#/settings?section=general')
      await page.getByRole('combobox', { name: /Language|语言/ }).click()
      await page.getByRole('option', { name: language }).click()
      await page.waitForFunction((l) => document.documentElement.lang === l, locale)
      for (const id of ['general', 'updates', 'presets', 'resizePresets', 'providers', 'workflows']) {
        await go(`#/settings?section=${id}`)
        await page.locator(`[data-section="${id}"]`).waitFor()
        await shoot(page, `settings-${id}-${locale}`)
      }
      await go('#/')
      await page.getByText(emptyText).waitFor()
      await shoot(page, `main-empty-${locale}`)
      await bridge(page, (b) => {
        b.hold()
        b.run.unusable = { 'notes.jpg': 'Not a JPEG file: starts with 0x68 0x69' }
      })
      await dragDrop({ type: 'drop', position: { x: 10, y: 10 }, paths: ['/pics/harbour-at-dawn.png', '/pics/portrait.jpg', '/pics/broken.png', '/pics/notes.jpg'] })
      await page.getByTestId('batch-progress').waitFor()
      await shoot(page, `main-running-${locale}`)
      await bridge(page, (b) => b.release())
      await page.getByTestId('summary-done').waitFor()
      await shoot(page, `main-done-${locale}`)
      await page.getByRole('button', { name: /^(clear|清空)$/ }).click()
    }
  })
})
