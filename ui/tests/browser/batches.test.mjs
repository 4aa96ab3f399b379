// Browser tests of big batches, driven through the fake desktop bridge: 10,000 images and
// 70,000 progress events, the virtualised list's keyboard and focus, and stopping a run.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { bridge, openPage, shoot } from './harness.mjs'

let page, session

const sent = (cmd) => bridge(page, (b, c) => b.sent(c), cmd)
const statuses = () => page.getByTestId('file-row').evaluateAll((els) => els.map((el) => el.dataset.status))
const focusedIndex = () => page.evaluate(() => Number(document.activeElement?.closest('[data-index]')?.dataset.index ?? -1))
/** Whether the focused row lies wholly inside the list's visible area. */
const focusedRowInView = () =>
  page.evaluate(() => {
    const row = document.activeElement.closest('[data-index]').getBoundingClientRect()
    const view = document.querySelector('[data-testid="file-scroller"]').getBoundingClientRect()
    return row.top >= view.top - 0.5 && row.bottom <= view.bottom + 0.5
  })
const runningJob = () => page.waitForFunction(() => window.__fakeBridge.listening().find((e) => e.startsWith('compress-progress:'))).then((h) => h.jsonValue())

describe('big batches in a real browser', { concurrency: false }, () => {
  before(async () => {
    session = await openPage()
    page = session.page
    await page.getByText('Drag images here').waitFor()
    await bridge(page, (b) => {
      const doc = b.settings()
      doc.compression.presets[0].output_dir = '/out'
      b.setSettings(doc)
      b.emit('quenbly:preset-changed', doc.workflows.selectedWorkflowId)
    })
    await page.waitForTimeout(100)
  })

  after(async () => {
    await session?.close()
  })

  test('10,000 images: 70,000 progress events are applied with one render per delivery, and the list keeps a few rows in the document', async () => {
    await bridge(page, (b) => b.manual())
    const paths = Array.from({ length: 10000 }, (_, i) => `/big/photo-${String(i).padStart(5, '0')}.jpg`)
    await bridge(page, (b, p) => b.emit('quenbly:open-files', p), paths)
    await runningJob()
    assert.equal(await page.getByTestId('file-count').innerText(), '10000 files')
    assert.ok((await page.getByTestId('file-row').count()) < 60, 'only the rows in view are drawn')
    assert.deepEqual(new Set(await statuses()), new Set(['pending']), 'no image has started yet')

    const applied = await page.evaluate(async () => {
      const b = window.__fakeBridge
      const { images, jobId } = b.sent('compress_batch').at(-1)
      const event = `compress-progress:${jobId}`
      const compressing = (id, progress) => ({ id, status: 'compressing', progress, compressed_size: 0, ratio: 0, temp_path: '', error: null })
      // As a pool of eight workers sends them: each image's seven events in order, images interleaved.
      const events = []
      for (let i = 0; i < images.length; i += 8) {
        const group = images.slice(i, i + 8)
        for (const progress of [4, 8, 22, 36, 84, 92]) for (const img of group) events.push(compressing(img.id, progress))
        for (const img of group) {
          const size = Math.round(img.original_size / 2)
          events.push({ id: img.id, status: 'done', progress: 100, compressed_size: size, ratio: 0.5, temp_path: `/out/${img.name}`, error: null })
        }
      }
      const perDelivery = 700
      const commitsBefore = b.commits()
      const started = performance.now()
      for (let i = 0; i < events.length; i += perDelivery) {
        for (const e of events.slice(i, i + perDelivery)) b.emit(event, e)
        await new Promise((r) => setTimeout(r, 0))
      }
      return { events: events.length, deliveries: Math.ceil(events.length / perDelivery), commits: b.commits() - commitsBefore, ms: performance.now() - started }
    })
    assert.equal(applied.events, 70000)
    assert.ok(applied.commits <= applied.deliveries + 2, `${applied.commits} renders for ${applied.deliveries} deliveries`)
    // A bound far above linear work (a few seconds here) and far below the quadratic cost of
    // copying and recounting the list per event (hours).
    assert.ok(applied.ms < 60000, `70,000 events took ${Math.round(applied.ms)} ms`)
    assert.equal(await page.getByTestId('batch-progress').innerText(), 'compressing 100%')

    await bridge(page, (b) => b.finish())
    await page.getByTestId('summary-done').waitFor()
    assert.equal(await page.getByTestId('summary-savings').innerText(), '-50.0%')
    assert.deepEqual(new Set(await statuses()), new Set(['done']))
    assert.ok((await page.getByTestId('file-row').count()) < 60)
    await shoot(page, 'main-done-10000')
  })

  test('the list: arrows, Page keys, Home and End move the focus row by row, scrolling it into view; the focused row outlives scrolling', async () => {
    const rows = page.getByTestId('file-row')
    await rows.first().focus()
    assert.equal(await rows.first().getAttribute('aria-setsize'), '10000')

    await page.keyboard.press('End')
    assert.equal(await focusedIndex(), 9999)
    assert.ok(await focusedRowInView())
    await page.keyboard.press('ArrowUp')
    assert.equal(await focusedIndex(), 9998)
    await page.keyboard.press('PageUp')
    const paged = await focusedIndex()
    assert.ok(paged < 9998 && paged > 9980, `Page Up went to ${paged}`)
    assert.ok(await focusedRowInView())
    await page.keyboard.press('Home')
    assert.equal(await focusedIndex(), 0)
    assert.equal(await page.getByTestId('file-scroller').evaluate((el) => el.scrollTop), 0)

    // The row's buttons are reached with Right (Tab leaves the list); from them Up and Down still move between rows.
    await page.keyboard.press('ArrowRight')
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Show in folder')
    await page.keyboard.press('ArrowDown')
    assert.equal(await focusedIndex(), 1)

    // Scrolled far away, the focused row stays in the document and keeps the focus.
    await page.getByTestId('file-scroller').evaluate((el) => (el.scrollTop = el.scrollHeight / 2))
    await page.waitForFunction(() => document.querySelector('[data-index="5000"]'))
    assert.equal(await focusedIndex(), 1)
    await page.keyboard.press('ArrowDown')
    assert.equal(await focusedIndex(), 2)
    assert.ok(await focusedRowInView())
    assert.ok((await rows.count()) < 60)
    await page.getByRole('button', { name: 'clear' }).click()
    await page.getByText('Drag images here').waitFor()
  })

  test('a run taking images far down the list: the totals count finished images only, say what runs, and the list follows the running rows', async () => {
    await bridge(page, (b) => b.manual())
    const paths = Array.from({ length: 300 }, (_, i) => `/far/shot-${String(i).padStart(3, '0')}.png`)
    await bridge(page, (b, p) => b.emit('quenbly:open-files', p), paths)
    await runningJob()
    // The engine starts with the largest images, wherever they are: here rows 250 and 280.
    const send = (index, status, extra = {}) =>
      page.evaluate(([at, state, more]) => {
        const b = window.__fakeBridge
        const { images, jobId } = b.sent('compress_batch').at(-1)
        b.emit(`compress-progress:${jobId}`, { id: images[at].id, status: state, progress: state === 'done' ? 100 : 36, compressed_size: 0, ratio: 0, temp_path: '', error: null, ...more })
        return images[at].original_size
      }, [index, status, extra])
    await send(250, 'compressing')
    await send(280, 'compressing')
    await page.getByTestId('summary-in-progress').getByText('2 running, 298 waiting').waitFor()
    assert.equal(await page.locator('[data-index="250"]').count(), 0, 'row 250 is out of view at first')

    await page.getByTestId('follow-running').click()
    assert.equal(await page.getByTestId('follow-running').getAttribute('aria-pressed'), 'true')
    await page.locator('[data-index="250"][data-status="compressing"]').waitFor()
    const size = await send(250, 'done', { compressed_size: 100, ratio: 0.5, temp_path: '/out/shot-250.png' })
    // The next running row comes into view; the sizes are those of the one finished image.
    await page.locator('[data-index="280"][data-status="compressing"]').waitFor()
    await page.getByTestId('summary-in-progress').getByText('1 running, 298 waiting').waitFor()
    const sizes = (await page.getByTestId('summary-sizes').innerText()).split(/\s+/).join(' ')
    assert.equal(sizes, `${(size / 1024).toFixed(1)} KB 100 B`)
    await bridge(page, (b) => b.finish())
    await page.getByTestId('summary-in-progress').waitFor({ state: 'detached' })
    await page.getByRole('button', { name: 'clear' }).click()
  })

  test('Stop (the button, then Esc) cancels the job; started images finish, the others stay pending and the next run takes them', async () => {
    await bridge(page, (b) => b.hold(2))
    await bridge(page, (b) => b.emit('quenbly:open-files', ['/s/a.png', '/s/b.png', '/s/c.png', '/s/d.png', '/s/e.png']))
    const job = (await runningJob()).slice('compress-progress:'.length)
    await page.waitForFunction(() => document.querySelectorAll('[data-status="compressing"]').length === 2)
    assert.deepEqual(await statuses(), ['compressing', 'compressing', 'pending', 'pending', 'pending'])
    // No tooltip on Stop: the window would leave it standing over the run button after the stop.
    assert.equal(await page.getByTestId('stop-button').getAttribute('title'), null)
    await page.getByRole('button', { name: 'Stop' }).click()
    await page.getByTestId('summary-stopped').waitFor()
    assert.deepEqual(await sent('cancel_batch'), [{ jobId: job }])
    assert.deepEqual(await statuses(), ['done', 'done', 'pending', 'pending', 'pending'])
    assert.equal(await page.getByTestId('summary-stopped').innerText(), 'stopped · 3 not started')
    assert.equal(await page.getByTestId('stop-button').count(), 0)

    await bridge(page, (b) => b.hold(1))
    await page.getByTestId('run-button').click()
    const second = (await runningJob()).slice('compress-progress:'.length)
    assert.deepEqual((await sent('compress_batch')).at(-1).images.map((i) => i.name), ['c.png', 'd.png', 'e.png'])
    await page.waitForFunction(() => document.querySelectorAll('[data-status="compressing"]').length === 1)
    await page.keyboard.press('Escape')
    await page.getByTestId('summary-stopped').getByText('stopped · 2 not started').waitFor()
    assert.deepEqual((await sent('cancel_batch')).at(-1), { jobId: second })
    assert.deepEqual(await statuses(), ['done', 'done', 'done', 'pending', 'pending'])
    await page.getByRole('button', { name: 'clear' }).click()
  })

  test('Stop during the upload: sent files keep their outcome, the others are no longer uploading and count as not started', async () => {
    const uploadStates = () =>
      page.getByTestId('file-row').evaluateAll((els) => els.map((el) => el.querySelector('[data-testid="upload-state"] > :nth-child(2)')?.textContent ?? 'idle'))
    await bridge(page, (b) => {
      const doc = b.settings()
      doc.compression.presets[1].output_dir = '/out'
      doc.upload.providers = [{ id: 'p1', name: 'Photos', type: 's3-compatible', preset: 'minio', accountId: '', bucket: 'photos', region: 'us-east-1',
        endpoint: 'http://127.0.0.1:9000', accessKeyId: 'AK', secretAccessKey: 'SK', sessionToken: '', publicBaseUrl: 'https://cdn.example.com', pathPrefix: '', forcePathStyle: true }]
      doc.workflows.selectedWorkflowId = 'workflow-compress-and-upload'
      doc.workflows.items[1].steps[1].providerId = 'p1'
      b.setSettings(doc)
      b.emit('quenbly:preset-changed', doc.workflows.selectedWorkflowId)
      b.holdUploads(2)
    })
    await bridge(page, (b) => b.emit('quenbly:open-files', ['/u/a.png', '/u/b.png', '/u/c.png', '/u/d.png']))
    await page.waitForFunction(() => window.__fakeBridge.listening().some((e) => e.startsWith('upload-progress:')))
    await page.getByText('2 uploaded').waitFor()
    assert.deepEqual(await uploadStates(), ['uploaded', 'uploaded', 'uploading...', 'uploading...'])
    const job = (await bridge(page, (b) => b.listening().find((e) => e.startsWith('upload-progress:')))).slice('upload-progress:'.length)
    await page.getByTestId('stop-button').click()
    await page.getByTestId('summary-stopped').waitFor()
    assert.deepEqual((await sent('cancel_batch')).at(-1), { jobId: job })
    assert.deepEqual(await uploadStates(), ['uploaded', 'uploaded', 'idle', 'idle'])
    assert.deepEqual(await statuses(), ['done', 'done', 'done', 'done'])
    assert.equal(await page.getByTestId('summary-stopped').innerText(), 'stopped · 2 not started')
    assert.equal(await page.getByTestId('summary-done').count(), 0, 'a stopped upload is not shown as done')
  })

  test('an upload that cannot start leaves no row uploading', async () => {
    await page.getByRole('button', { name: 'clear' }).click()
    await bridge(page, (b) => b.fail('upload_batch', 'Upload bucket is required'))
    await bridge(page, (b) => b.emit('quenbly:open-files', ['/v/a.png', '/v/b.png']))
    await page.waitForFunction(() => window.__fakeBridge.sent('upload_batch').length === 2)
    await page.getByTestId('run-button').waitFor({ state: 'detached' })
    assert.equal(await page.getByTestId('upload-state').count(), 0)
    assert.equal(await page.getByTestId('summary-done').count(), 0)
  })
})
