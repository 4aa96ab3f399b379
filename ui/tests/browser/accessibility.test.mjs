// Accessibility of the page in a real browser: axe-core's WCAG 2.1 A and AA rules over every
// screen the tests reach, in all four design themes in light and dark and in both languages,
// with no serious or critical violation; and a walk through the main tasks with the keyboard
// alone, the focus visible at every stop and moved on purpose where a view or state changes.
import { after, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import { bridge, openPage } from './harness.mjs'

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js')
const VARIANTS = ['cursor', 'opencode', 'claude', 'lovable'].flatMap((theme) => [[theme, 'light'], [theme, 'dark']])

let session, page
after(async () => {
  await session?.close()
})

async function open(locale) {
  await session?.close()
  session = await openPage({ locale, permissions: ['clipboard-read', 'clipboard-write'] })
  page = session.page
  await page.waitForFunction(() => window.__fakeBridge.settings() !== null)
}

const sent = (cmd) => bridge(page, (b, c) => b.sent(c), cmd)
const go = (hash) => page.evaluate((h) => (location.hash = h), hash)

/** Changes settings.json and has the page reload it. */
async function editSettings(change) {
  await bridge(page, (b, source) => {
    const doc = b.settings()
    new Function('doc', `(${source})(doc)`)(doc)
    b.setSettings(doc)
    b.emit('quenbly:preset-changed', doc.workflows.selectedWorkflowId)
  }, change.toString())
  await page.waitForTimeout(100)
}

/** The serious and critical violations on the page as it is, in every theme variant. */
async function violations(screen) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE })
  const found = []
  for (const [theme, mode] of VARIANTS) {
    const result = await page.evaluate(async ([t, m]) => {
      document.documentElement.dataset.styleTheme = t
      document.documentElement.dataset.theme = m
      // Rows and cards fade in, working parts pulse: measure them settled, at full strength.
      await new Promise((r) => setTimeout(r, 30))
      for (const a of document.getAnimations()) {
        try {
          a.finish()
        } catch {
          a.pause()
          a.currentTime = 0
        }
      }
      const { violations } = await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } })
      return violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(' ')} ${n.any[0]?.message ?? ''}`.trim()).slice(0, 4).join(' | ')}`)
    }, [theme, mode])
    found.push(...result.map((v) => `${screen} ${theme}/${mode}: ${v}`))
  }
  return found
}

describe('axe-core finds no serious or critical violation', { concurrency: false }, () => {
  for (const locale of ['en-US', 'zh-CN']) {
    test(`every screen in every theme variant, ${locale}`, async () => {
      await open(locale)
      await editSettings((doc) => {
        doc.compression.presets[0].output_dir = '/out'
        doc.upload.providers = [{ id: 'p1', name: 'Photos', type: 's3-compatible', preset: 'minio', accountId: '', bucket: 'photos', region: 'us-east-1',
          endpoint: 'http://127.0.0.1:9000', accessKeyId: 'AK', secretAccessKey: 'SK', sessionToken: '', publicBaseUrl: 'https://cdn.example.com', pathPrefix: '', forcePathStyle: true }]
      })
      const found = []
      await page.getByTestId('drop-zone').waitFor()
      found.push(...(await violations('main-empty')))

      await bridge(page, (b) => {
        b.run.failing = ['broken.png']
        b.run.unusable = { 'notes.jpg': 'Not a JPEG file' }
        b.hold(1)
        b.emit('shell:drag-drop', { type: 'drop', position: { x: 10, y: 10 }, paths: ['/pics/a.png', '/pics/b.jpg', '/pics/broken.png', '/pics/notes.jpg'] })
      })
      await page.getByTestId('batch-progress').waitFor()
      found.push(...(await violations('main-running')))
      await page.getByTestId('workflow-switch').click()
      await page.getByTestId('workflow-drawer').and(page.locator('[data-open]')).waitFor()
      found.push(...(await violations('main-drawer')))
      await page.getByTestId('workflow-switch').click()
      await bridge(page, (b) => b.release())
      await page.getByTestId('summary-partial').waitFor()
      found.push(...(await violations('main-done')))
      await page.getByTestId('file-row').first().click()
      await page.getByTestId('compare-view').waitFor()
      found.push(...(await violations('compare')))
      await page.keyboard.press('Escape')
      await page.getByTestId('compare-view').waitFor({ state: 'detached' })

      for (const hash of ['section=general', 'section=updates&checkUpdate=1', 'section=presets&preset=preset-basic-save-as', 'section=resizePresets',
        'section=providers&provider=p1', 'section=workflows&workflow=workflow-compress-and-upload']) {
        await go(`#/settings?${hash}`)
        await page.getByTestId('settings-section').waitFor()
        await page.waitForTimeout(100)
        found.push(...(await violations(hash)))
      }
      // An open select list, over the page.
      await go('#/settings?section=general')
      await page.getByRole('combobox').first().click()
      await page.getByRole('listbox').waitFor()
      found.push(...(await violations('select-open')))
      await page.keyboard.press('Escape')
      assert.deepEqual(found, [])
    })
  }
})

/** Whether the focused element shows that it has the focus: an outline or a ring of its own. */
const focusShown = () =>
  page.evaluate(() => {
    const el = document.activeElement
    if (!el || el === document.body) return 'nothing has the focus'
    // A dialog that takes the focus itself fills the window: it is what has the focus.
    if (el.matches('[role="dialog"]')) return true
    const style = getComputedStyle(el)
    const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0
    return outline || style.boxShadow !== 'none' ? true : `no focus indicator on ${el.outerHTML.slice(0, 120)}`
  })

/** A short description of the focused element. */
const focused = () =>
  page.evaluate(() => {
    const el = document.activeElement
    return el?.dataset.testid ?? el?.getAttribute('aria-label') ?? el?.textContent?.trim().slice(0, 40) ?? ''
  })

/** Whether the focused element matches the CSS `selector` (and holds `text`, when given). */
const isFocused = (selector, text) =>
  page.evaluate(([s, t]) => {
    const el = document.activeElement
    return !!el?.matches(s) && (t === undefined || el.textContent.includes(t))
  }, [selector, text])

/** Presses Tab (Shift+Tab when `back`) until the focus is on `selector`, checking the focus is visible at every stop. */
async function tabTo(selector, { back = false, text, limit = 40 } = {}) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab')
    assert.equal(await focusShown(), true)
    if (await isFocused(selector, text)) return
  }
  assert.fail(`Tab never reached ${selector}; it stopped at ${await focused()}`)
}

/** Presses `key`; the focus must end up on `selector` (when given) and be visible. */
async function press(key, selector) {
  await page.keyboard.press(key)
  if (selector) {
    await page.waitForFunction((s) => document.activeElement?.matches(s), selector, { timeout: 3000 })
      .catch(async () => assert.fail(`after ${key} the focus is on ${await focused()}, not ${selector}`))
  }
  assert.equal(await focusShown(), true)
}

const ROW = '[data-testid="file-row"]'
const said = (urgency) => page.getByTestId(`live-${urgency}`).innerText()

describe('the keyboard alone', { concurrency: false }, () => {
  test('add, run, stop, open the compare view and step through it, switch workflow, open settings, edit a preset, dismiss a notice', async () => {
    await open('en-US')
    // Overwriting asks before a run: the added images wait for the run button.
    await editSettings((doc) => (doc.workflows.items[0].steps[0].presetId = 'preset-basic-overwrite'))
    await bridge(page, (b) => {
      b.answer('shell:open_file_dialog', ['/pics/a.png', '/pics/b.png', '/pics/c.png', '/pics/gone.png'])
      b.answer('shell:ask_dialog', true)
      b.run.unusable = { 'gone.png': 'The file is empty' }
    })

    // Adding puts the focus on the first added row; the file that could not be added is an alert.
    await tabTo('[data-testid="drop-zone"]')
    await press('Enter', `${ROW}[data-index="0"]`)
    assert.equal(await page.getByTestId('file-row').count(), 3)
    assert.equal(await said('alert'), '1 file could not be added')

    // Run gives the focus to Stop; the run's end gives it back to the list.
    await tabTo('[data-testid="run-button"]')
    await bridge(page, (b) => b.hold(1))
    await press('Enter', '[data-testid="stop-button"]')
    assert.equal(await said('polite'), 'Compressing 3 images')
    await press('Enter', ROW)
    assert.equal(await said('polite'), 'Stopped: 1 saved, 2 not started.')
    await tabTo('[data-testid="run-button"]')
    await bridge(page, (b) => b.hold(1))
    await press('Enter', '[data-testid="stop-button"]')
    await bridge(page, (b) => b.release())
    await page.getByTestId('summary-done').waitFor()
    await page.waitForFunction((row) => document.activeElement?.matches(row), ROW)
    await page.waitForFunction(() => document.querySelector('[data-testid="live-polite"]').innerText === 'Done: 2 images saved.')

    // The list: one Tab stop, moved through with the keys; a row's description says what it shows in figures and colours.
    await press('End', `${ROW}[data-index="2"]`)
    await press('Home', `${ROW}[data-index="0"]`)
    await press('ArrowDown', `${ROW}[data-index="1"]`)
    const description = () => page.evaluate(() => document.getElementById(document.activeElement.getAttribute('aria-describedby')).textContent)
    assert.match(await description(), /^done, 2\.0 KB to [\d.]+ [KB]+, -\d/)
    await press('ArrowRight', `${ROW}[data-index="1"] button[aria-label="Show in folder"]`)
    await press('Enter')
    await press('ArrowLeft', `${ROW}[data-index="1"]`)
    await press('Control+Alt+o')
    assert.equal((await sent('reveal_in_folder')).length, 2)
    await tabTo('[data-testid="workflow-switch"]')
    await tabTo(ROW, { back: true })
    assert.equal(await isFocused('[data-index="1"]'), true, 'the list keeps the row it had')

    // The compare view: opened with Enter, stepped through with the arrows, closed with Esc back to the list.
    await press('Enter', '[data-testid="compare-view"], [data-testid="compare-view"] *')
    assert.equal(await page.getByTestId('compare-name').innerText(), 'b.png')
    await press('ArrowRight')
    await page.waitForFunction(() => document.querySelector('[data-testid="compare-name"]')?.innerText === 'c.png')
    await press('Escape', ROW)

    // The drawer: its radio group is entered at the chosen workflow, moves and chooses with the arrows; Esc closes it.
    await tabTo('[data-testid="workflow-switch"]')
    await press('Enter')
    await tabTo('[data-testid="workflow-choice"]', { back: true })
    assert.equal(await isFocused('[aria-checked="true"][data-workflow-id="workflow-compress-only"]'), true)
    await press('ArrowRight', '[data-workflow-id="workflow-compress-and-upload"]')
    await page.waitForFunction(() => window.__fakeBridge.settings().workflows.selectedWorkflowId === 'workflow-compress-and-upload')
    await press('ArrowLeft', '[data-workflow-id="workflow-compress-only"][aria-checked="true"]')
    await press('Escape', '[data-testid="workflow-switch"]')
    assert.equal(await page.getByTestId('workflow-drawer').getAttribute('data-open'), null)

    // Dismissing the notice hands the focus to the list.
    await tabTo('[data-testid="rejected-files"] button', { back: true })
    await press('Enter', ROW)
    assert.equal(await page.getByTestId('rejected-files').count(), 0)

    // Settings: the focus lands on each view's and section's heading.
    await tabTo('a[href="#/settings"]', { back: true })
    await press('Enter', 'h1[data-view-heading]')
    await tabTo('nav button', { text: 'Presets' })
    await press('Enter', '[data-section-heading]')
    await tabTo('[data-card="preset"] button:has(> [data-testid="card-title"])')
    await press('Enter')
    await tabTo('[data-card="preset"][data-expanded] input[type="text"]')
    await page.keyboard.press('Control+a')
    await page.keyboard.type('Tiny')
    await page.waitForFunction(() => window.__fakeBridge.settings().compression.presets.some((p) => p.name === 'Tiny'))

    // An open select list leaves the page inert, not aria-hidden; an option's name is all it shows.
    await tabTo('[data-card="preset"][data-expanded] [role="combobox"]')
    await press('Enter', '[role="option"]')
    assert.equal(await page.locator('[aria-hidden="true"]').filter({ has: page.getByTestId('settings-section') }).count(), 0)
    const names = await page.getByRole('option').evaluateAll((options) => options.map((o) => [
      o.getAttribute('aria-labelledby').split(' ').map((id) => document.getElementById(id).textContent).join(' '),
      o.innerText.replace(/\s+/g, ' ').trim(),
    ]))
    for (const [name, shown] of names) assert.equal(name.replace(/\s+/g, ' ').trim(), shown)
    await press('Escape', '[data-card="preset"][data-expanded] [role="combobox"]')

    // Deleting asks; cancelled, the focus is back on the Delete button that asked.
    await tabTo('[data-card="preset"][data-expanded] button', { text: 'Delete', back: true })
    await press('Enter', '[role="alertdialog"] button')
    await press('Escape', '[data-card="preset"][data-expanded] button')
    assert.equal(await isFocused('button', 'Delete'), true)

    await tabTo('a[href="#/"]', { back: true })
    await press('Enter', 'h1[data-view-heading]')
  })
})
