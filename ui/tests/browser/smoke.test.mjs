// Browser smoke test of the page shell: language, settings file, themes, back-end events,
// served from dist/ in Debian's Chromium with the fake desktop bridge. Screenshots of every
// design theme in light and dark are written to test-results/.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { choose as chooseIn, nextFrames as framesOf, openPage, shoot as shootIn } from './harness.mjs'

let page, session, requests, origin

const rootVar = (name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name)
const attrs = () => page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.styleTheme])
const nextFrames = () => framesOf(page)
const choose = (label, option) => chooseIn(page, label, option)
const shoot = (name) => shootIn(page, name)
const selectedWorkflow = () => page.locator('[data-testid="workflow-choice"][aria-checked="true"]').innerText()

describe('page in a real browser', { concurrency: false }, () => {
  before(async () => {
    session = await openPage()
    ;({ page, requests, origin } = session)
    await page.getByText('Drag images here').waitFor()
  })

  after(async () => {
    await session?.close()
  })

  test('first start: English from the browser languages, settings file created, default theme', async () => {
    assert.equal(await page.title(), 'Quenbly')
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en-US')
    const calls = await page.evaluate(() => window.__fakeBridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith('shell:')))
    assert.deepEqual(calls.slice(0, 2), ['read_app_config', 'write_app_config'])
    const doc = await page.evaluate(() => window.__fakeBridge.settings())
    assert.equal(doc.preferences.locale, 'en-US')
    assert.match(await selectedWorkflow(), /Compress only/)
    assert.deepEqual(await attrs(), ['light', 'cursor'])
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(242, 241, 237)')
    await nextFrames()
    assert.deepEqual(await page.evaluate(() => window.__fakeBridge.backgrounds()), ['#f2f1ed'])

    await page.mouse.move(400, 10)
    await page.mouse.down()
    await page.mouse.up()
    assert.ok(await page.evaluate(() => window.__fakeBridge.calls.some((c) => c.cmd === 'shell:start_dragging')), 'the top strip drags the window')
  })

  test("the empty screen's dot grid draws frames only while its dots fade", async () => {
    const framesAskedWithin = (ms) =>
      page.evaluate(
        (wait) =>
          new Promise((resolve) => {
            const original = window.requestAnimationFrame
            let asked = 0
            window.requestAnimationFrame = (callback) => {
              asked++
              return original.call(window, callback)
            }
            setTimeout(() => {
              window.requestAnimationFrame = original
              resolve(asked)
            }, wait)
          }),
        ms,
      )
    await page.mouse.move(300, 300)
    await new Promise((r) => setTimeout(r, 3000)) // the dots near the pointer settle in about a second
    assert.equal(await framesAskedWithin(500), 0, 'a still grid asks for no frames')
    await page.mouse.move(330, 320)
    assert.ok((await framesAskedWithin(300)) > 5, 'moving the pointer animates the dots again')
  })

  test('back-end events: navigate, open files (back to the main screen), add images and a folder, clear, workflow switched by a menu', async () => {
    await page.evaluate(() => window.__fakeBridge.emit('quenbly:navigate', '#/settings'))
    await page.getByRole('heading', { name: 'Settings' }).waitFor()
    await page.evaluate(() => window.__fakeBridge.emit('quenbly:open-files', ['/pics/a.png', '/pics/b.png', '/pics/c.png']))
    await page.getByText('3 files').waitFor()
    assert.equal(await page.evaluate(() => location.hash), '#/')
    assert.equal(await page.getByText('5.9 KB').count(), 1)

    await page.evaluate(() => {
      window.__fakeBridge.answer('shell:open_file_dialog', ['/pics/d.jpg'])
      location.hash = '#/settings'
    })
    await page.getByRole('heading', { name: 'Settings' }).waitFor()
    await page.evaluate(() => window.__fakeBridge.emit('quenbly:menu-add-files', null))
    await page.getByText('4 files').waitFor()
    const dialog = await page.evaluate(() => window.__fakeBridge.calls.find((c) => c.cmd === 'shell:open_file_dialog').args)
    assert.deepEqual(dialog, { multiple: true, filters: [{ name: 'Images', extensions: ['jpg', 'jpeg', 'jpe', 'jfif', 'png', 'webp', 'avif', 'jxl', 'tiff', 'tif', 'bmp', 'heic', 'heif', 'hif', 'gif'] }] })
    await shoot('main-with-files')
    // File > Add Folder...: the folder chooser, and the folder to the intake.
    await page.evaluate(() => {
      window.__fakeBridge.answer('shell:choose_directory', '/pics/trip')
      location.hash = '#/settings'
    })
    await page.getByRole('heading', { name: 'Settings' }).waitFor()
    await page.evaluate(() => window.__fakeBridge.emit('quenbly:menu-add-folder', null))
    await page.getByText('5 files', { exact: true }).waitFor()
    assert.equal(await page.evaluate(() => location.hash), '#/')
    assert.deepEqual(await page.evaluate(() => window.__fakeBridge.sent('load_images').at(-1)), { paths: ['/pics/trip'] })
    await page.evaluate(() => window.__fakeBridge.emit('quenbly:menu-clear-files', null))
    await page.getByText('Drag images here').waitFor()

    await page.evaluate(() => {
      const doc = window.__fakeBridge.settings()
      doc.workflows.selectedWorkflowId = 'workflow-compress-and-upload'
      window.__fakeBridge.setSettings(doc)
      window.__fakeBridge.emit('quenbly:preset-changed', 'workflow-compress-and-upload')
    })
    await page.getByText('Compress and upload').waitFor()
    assert.deepEqual(await page.getByTestId('flow-cell').allInnerTexts(), ['COMPRESSION\nWebP - Save as', 'UPLOAD\nProvider not configured'])
  })

  test('design themes and colour modes apply their tokens and update the window background', async () => {
    await page.getByRole('link', { name: 'Settings' }).click()
    await page.getByRole('heading', { name: 'Settings' }).waitFor()
    assert.equal(await page.getByTestId('current-theme').textContent(), 'Current theme: Light')

    const expected = {
      cursor: { light: ['#f2f1ed', '#bb3900'], dark: ['#27241f', '#ff7a3d'], radius: '8px' },
      opencode: { light: ['#f1eeee', '#0064d4'], dark: ['#201d1d', '#719bff'], radius: '4px' },
      claude: { light: ['#faf9f5', '#995843'], dark: ['#181715', '#cc785c'], radius: '8px' },
      lovable: { light: ['#f7f4ed', '#1c1c1c'], dark: ['#201f1d', '#fcfbf8'], radius: '6px' },
    }
    for (const [theme, want] of Object.entries(expected)) {
      await choose('Design Theme', theme)
      for (const mode of ['light', 'dark']) {
        await choose('Color Mode', mode === 'light' ? 'Light' : 'Dark')
        assert.deepEqual(await attrs(), [mode, theme])
        assert.deepEqual([await rootVar('--app-panel'), await rootVar('--app-accent'), await rootVar('--radius-md')], [...want[mode], want.radius])
        await shoot(`theme-${theme}-${mode}`)
        const backgrounds = await page.evaluate(() => window.__fakeBridge.backgrounds())
        assert.equal(backgrounds.at(-1), want[mode][0])
      }
    }
    assert.equal(await page.getByTestId('current-theme').textContent(), 'Current theme: Dark')
    assert.equal(await page.evaluate(() => localStorage.getItem('quenbly-style-theme')), 'lovable')
  })

  test('colour mode "system" follows the system preference at once', async () => {
    await choose('Design Theme', 'cursor')
    await choose('Color Mode', 'System')
    await page.emulateMedia({ colorScheme: 'dark' })
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark')
    await nextFrames()
    assert.equal((await page.evaluate(() => window.__fakeBridge.backgrounds())).at(-1), '#27241f')
    await page.emulateMedia({ colorScheme: 'light' })
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light')
  })

  test('switching the language changes every text and is saved; each language keeps its own name', async () => {
    const languageNames = async (label) => {
      await page.getByRole('combobox', { name: label }).click()
      const options = page.getByRole('option')
      const names = await options.allInnerTexts()
      const langs = await options.evaluateAll((items) => items.map((item) => item.lang))
      await page.keyboard.press('Escape')
      return { names, langs }
    }
    const ownNames = { names: ['中文', 'English'], langs: ['zh-CN', 'en-US'] }
    assert.deepEqual(await languageNames('Language'), ownNames)
    await choose('Language', '中文')
    await page.getByRole('heading', { name: '设置' }).waitFor()
    assert.deepEqual(await languageNames('语言'), ownNames)
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN')
    assert.equal(await page.getByTestId('current-theme').textContent(), '当前生效主题：浅色')
    await page.waitForFunction(() => window.__fakeBridge.settings().preferences.locale === 'zh-CN')
    const doc = await page.evaluate(() => window.__fakeBridge.settings())
    assert.equal(doc.compression.presets[0].name, '基础 - 另存为')
    await shoot('settings-zh-CN')
    await page.getByRole('link', { name: '返回' }).click()
    await page.getByText('拖拽图片到此处').waitFor()
    assert.match(await selectedWorkflow(), /压缩并上传/)
  })

  test('choices survive a reload; an unknown stored colour mode starts in system', async () => {
    await page.evaluate(() => {
      localStorage.setItem('quenbly-theme-mode', 'sepia')
      localStorage.setItem('quenbly-style-theme', 'opencode')
    })
    await page.reload()
    await page.getByText('拖拽图片到此处').waitFor()
    assert.deepEqual(await attrs(), ['light', 'opencode'])
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN')
  })

  test('a failing service shows the failure text unchanged', async () => {
    await page.evaluate(() => window.__fakeBridge.fail('shell:updater_check', 'manifest signature invalid'))
    await page.evaluate(() => (location.hash = '#/settings?section=updates&checkUpdate=1'))
    await page.getByTestId('update-status').getByText('manifest signature invalid').waitFor()
    assert.equal(await page.getByText('当前版本 0.1.0').count(), 1)
  })

  test('nothing is loaded from outside the page, and the figure font is embedded', async () => {
    // Data addresses and blobs are made by the page itself (the list's placeholder bitmaps).
    const outside = requests.filter((url) => !url.startsWith(origin) && !url.startsWith('data:') && !url.startsWith(`blob:${origin}/`))
    assert.deepEqual(outside, [])
    assert.ok(requests.some((url) => /geist-mono-latin-400-normal-.*\.woff2$/.test(url)), 'figure font requested from the page itself')
    assert.equal(await page.evaluate(() => document.fonts.check('13px "Geist Mono"')), true)
  })
})
