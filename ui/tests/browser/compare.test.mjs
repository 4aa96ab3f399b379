// Browser tests of the compare view, driven through the fake desktop bridge, whose pictures are a
// pattern every check can compute (red = x, green = y, blue 64 for originals and 192 for outputs):
// opening from a finished row, fit, 100 % and 200 % pixel for pixel on both sides of the split,
// moving the split, panning, stepping through finished images (failed and kept ones say so),
// closing back to the row, and every design theme in light and dark at the smallest window, in
// English and Chinese. Screenshots go to test-results/.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { bridge, nextFrames, openPage, shoot } from './harness.mjs'

const SIZE = { width: 2400, height: 1600 }
let page, session

const sent = (cmd) => bridge(page, (b, c) => b.sent(c), cmd)
const stageBox = () => page.getByTestId('compare-stage').boundingBox()
const zoomText = () => page.getByTestId('compare-zoom').innerText()

/** Opens the page with four finished images: two compressed, one failed, one kept as it was. */
async function openWithFinishedImages(locale) {
  session = await openPage({ locale })
  page = session.page
  await page.waitForFunction(() => window.__fakeBridge.settings() !== null)
  await bridge(page, (b, size) => {
    const doc = b.settings()
    b.run.failing = ['broken.png']
    b.run.kept = ['same.png']
    b.run.imageSize = size
    doc.compression.presets[0].output_dir = '/out'
    b.setSettings(doc)
    b.emit('quenbly:preset-changed', doc.workflows.selectedWorkflowId)
  }, SIZE)
  await page.waitForTimeout(100)
  await bridge(page, (b) => b.emit('shell:drag-drop', { type: 'drop', position: { x: 10, y: 10 },
    paths: ['/pics/a.png', '/pics/b.png', '/pics/broken.png', '/pics/same.png'] }))
  await page.getByTestId('summary-partial').waitFor()
}

/**
 * Reads the stage's canvas at stage points and says where it differs from the pattern, the view
 * being at `zoom` with the picture's pixel (0, 0) at `at`; points left of `split` show the original.
 */
async function mismatches(points, { zoom, at, split }) {
  const drawn = await page.evaluate((pts) => {
    const canvas = document.querySelector('[data-testid="compare-stage"] canvas')
    const context = canvas.getContext('2d')
    return pts.map(([x, y]) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)])
  }, points)
  const wrong = []
  points.forEach(([x, y], i) => {
    const px = Math.floor((x - at.x) / zoom)
    const py = Math.floor((y - at.y) / zoom)
    const expected = [px & 255, py & 255, x < split ? 64 : 192]
    if (drawn[i].join() !== expected.join()) wrong.push({ x, y, drawn: drawn[i], expected })
  })
  return wrong
}

/** Where the picture's pixel (0, 0) is at `zoom`, zoomed about the stage's centre from fit. */
async function centredOrigin(zoom) {
  const box = await stageBox()
  return { x: Math.round(box.width / 2 - (SIZE.width / 2) * zoom), y: Math.round(box.height / 2 - (SIZE.height / 2) * zoom) }
}

const probes = (box) => {
  const points = []
  for (const fx of [0.05, 0.3, 0.49, 0.51, 0.7, 0.95]) for (const fy of [0.1, 0.5, 0.9]) points.push([Math.floor(box.width * fx), Math.floor(box.height * fy)])
  return points
}

async function expectPattern(zoom, at, split) {
  const box = await stageBox()
  const points = probes(box)
  // Tiles arrive a few at a time: wait until every probe shows its pixel.
  const end = Date.now() + 5000
  let wrong
  do {
    await nextFrames(page)
    wrong = await mismatches(points, { zoom, at, split: split * box.width })
  } while (wrong.length > 0 && Date.now() < end)
  assert.deepEqual(wrong, [], `zoom ${zoom}`)
}

describe('compare view in a real browser', { concurrency: false }, () => {
  before(async () => {
    await openWithFinishedImages('en-US')
  })

  after(async () => {
    await session?.close()
  })

  test('a finished row opens the view; fit, 100 % and 200 % show exact pixels on both sides of the split', async () => {
    // The pointer resting on a finished row starts its decodes before the click.
    await page.getByTestId('file-row').first().hover()
    await page.waitForTimeout(300)
    const likely = (await sent('prepare_view')).at(-1)
    assert.deepEqual([likely?.paths, likely?.ahead], [['/pics/a.png', '/out/a.png'], false])
    await page.getByTestId('file-row').first().getByText('a.png').click()
    await page.locator('[data-testid="compare-stage"][data-ready]').waitFor()
    assert.equal(await page.getByRole('dialog').getAttribute('aria-label'), 'Compare a.png')
    assert.equal(await page.getByTestId('compare-view').getAttribute('data-case'), 'compare')
    const fitted = await sent('render_image')
    // The first frame asks only for what the split shows of each side (a few pixels more), the
    // rest follows.
    const [left, right] = ['/pics/a.png', '/out/a.png'].map((path) => fitted.find((a) => a.path === path).region)
    assert.ok(left.x === 0 && Math.abs(left.width - SIZE.width / 2) < 40 && left.height === SIZE.height, JSON.stringify(left))
    assert.ok(right.x + right.width === SIZE.width && Math.abs(right.width - SIZE.width / 2) < 40, JSON.stringify(right))
    const wholes = fitted.filter((a) => a.region === null)
    assert.deepEqual(wholes.map((a) => a.path).sort(), ['/out/a.png', '/pics/a.png'])
    assert.equal(wholes[0].scale, wholes[1].scale, 'both at the fitted scale')
    assert.ok(wholes[0].scale < 1)
    assert.ok(fitted.every((a) => a.scale === wholes[0].scale), 'the parts too')
    await page.getByTestId('compare-ssim').filter({ hasText: '0.9731' }).waitFor()
    assert.deepEqual(await sent('compare_images'), [{ original: '/pics/a.png', output: '/out/a.png' }])
    assert.match(await page.getByTestId('compare-original-facts').innerText(), /2400 × 1600 · PNG/)
    assert.match(await page.getByTestId('compare-output-facts').innerText(), /2400 × 1600 · PNG · quality \d+/)
    assert.equal(await page.getByTestId('compare-saving').innerText(), 'SAVING\n-62.0%')
    await shoot(page, 'compare-fit')

    await page.keyboard.press('1')
    assert.equal(await zoomText(), '100%')
    await expectPattern(1, await centredOrigin(1), 0.5)
    const tiles = (await sent('render_image')).slice(fitted.length).filter((a) => a.region !== null)
    assert.ok(tiles.length > 0 && tiles.every((a) => a.scale === 1 && a.region.width === 512), JSON.stringify(tiles[0]))
    await shoot(page, 'compare-100')

    await page.keyboard.press('2')
    assert.equal(await zoomText(), '200%')
    await expectPattern(2, await centredOrigin(2), 0.5)
    await shoot(page, 'compare-200')
  })

  test('the split moves by dragging and by keys; the picture pans by dragging and zooms with the wheel', async () => {
    await page.keyboard.press('1')
    const box = await stageBox()
    const handle = page.getByTestId('compare-split')
    const grip = await handle.boundingBox()
    await page.mouse.move(grip.x + grip.width / 2, box.y + box.height / 2)
    await page.mouse.down()
    await page.mouse.move(box.x + box.width * 0.25, box.y + box.height / 2, { steps: 5 })
    await page.mouse.up()
    assert.equal(Math.round(Number(await handle.getAttribute('aria-valuenow'))), 25)
    await handle.focus()
    await page.keyboard.press('ArrowLeft')
    assert.equal(Math.round(Number(await handle.getAttribute('aria-valuenow'))), 23)
    assert.equal(await page.getByTestId('compare-name').innerText(), 'a.png', 'Left on the split moves the split only')
    await page.keyboard.press('ArrowRight')
    const split = Number(await handle.getAttribute('aria-valuenow')) / 100
    await expectPattern(1, await centredOrigin(1), split)

    const at = await centredOrigin(1)
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.6)
    await page.mouse.down()
    await page.mouse.move(box.x + box.width * 0.6 - 100, box.y + box.height * 0.6 - 40, { steps: 4 })
    await page.mouse.up()
    await expectPattern(1, { x: at.x - 100, y: at.y - 40 }, split)

    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.5)
    await page.mouse.wheel(0, 240)
    await page.waitForFunction(() => document.querySelector('[data-testid="compare-zoom"]').innerText !== '100%')
    assert.ok(Number((await zoomText()).replace('%', '')) < 100, 'the wheel turned towards you zooms out')
    await page.keyboard.press('0')
    assert.equal(await page.getByTestId('compare-stage').getAttribute('data-fit'), 'true')
  })

  test('Left and Right step through finished images; failed and kept ones say so; Esc goes back to the row', async () => {
    await page.keyboard.press('ArrowRight')
    assert.equal(await page.getByTestId('compare-name').innerText(), 'b.png')
    await page.locator('[data-testid="compare-stage"][data-ready][data-fit]').waitFor()
    assert.equal(Math.round(Number(await page.getByTestId('compare-split').getAttribute('aria-valuenow'))), 25, 'the split stays')
    await page.keyboard.press('ArrowRight')
    assert.equal(await page.getByTestId('compare-view').getAttribute('data-case'), 'failed')
    assert.equal(await page.getByTestId('compare-notice').innerText(), 'Compression failed\nUnsupported format: gif')
    assert.equal(await page.getByTestId('compare-zoom').innerText(), '–')
    await page.keyboard.press('ArrowRight')
    assert.equal(await page.getByTestId('compare-view').getAttribute('data-case'), 'kept')
    assert.match(await page.getByTestId('compare-notice').innerText(), /^Original kept\n/)
    assert.equal(await page.getByTestId('compare-next').isDisabled(), true)
    await page.keyboard.press('ArrowRight')
    assert.equal(await page.getByTestId('compare-name').innerText(), 'same.png', 'the last image stays')
    await page.keyboard.press('ArrowLeft')
    assert.equal(await page.getByTestId('compare-name').innerText(), 'broken.png')

    await page.keyboard.press('Escape')
    await page.getByTestId('compare-view').waitFor({ state: 'detached' })
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'file-row', 'focus is back on the row')
    await page.keyboard.press('Enter')
    assert.equal(await page.getByTestId('compare-name').innerText(), 'a.png')
    await page.getByTestId('compare-close').click()
    await page.getByTestId('compare-view').waitFor({ state: 'detached' })
    await page.getByTestId('file-row').nth(1).focus()
    await page.keyboard.press(' ')
    assert.equal(await page.getByTestId('compare-name').innerText(), 'b.png')
    await page.keyboard.press('Escape')
  })

  test('every design theme, light and dark, at the smallest window', async () => {
    await page.setViewportSize({ width: 760, height: 600 })
    await page.getByTestId('file-row').first().click()
    await page.locator('[data-testid="compare-stage"][data-ready]').waitFor()
    const backgrounds = new Set()
    for (const style of ['cursor', 'opencode', 'claude', 'lovable']) {
      for (const mode of ['light', 'dark']) {
        await page.evaluate(([s, m]) => Object.assign(document.documentElement.dataset, { styleTheme: s, theme: m }), [style, mode])
        await nextFrames(page)
        const colours = await page.evaluate(() => {
          const css = (el, p) => getComputedStyle(el).getPropertyValue(p).trim()
          const probe = document.createElement('div')
          document.body.append(probe)
          const token = (name) => {
            probe.style.color = `var(${name})`
            return getComputedStyle(probe).color
          }
          const result = {
            view: css(document.querySelector('[data-testid="compare-view"]'), 'background-color'),
            bg: token('--app-bg'),
            grip: css(document.querySelector('.compare-split-grip'), 'background-color'),
            panel: token('--app-panel-strong'),
          }
          probe.remove()
          return result
        })
        assert.equal(colours.view, colours.bg, `${style} ${mode}`)
        assert.equal(colours.grip, colours.panel, `${style} ${mode}`)
        backgrounds.add(colours.view)
        await shoot(page, `compare-${style}-${mode}`)
      }
    }
    assert.ok(backgrounds.size >= 6, 'the themes differ')
    await fitsTheWindow()
    await page.keyboard.press('Escape')
  })
})

/** Every control of the view is inside the window and the footer's figures are not cut off. */
async function fitsTheWindow() {
  const outside = await page.evaluate(() => {
    const { innerWidth: w, innerHeight: h } = window
    return [...document.querySelectorAll('[data-testid="compare-view"] button, [data-testid="compare-view"] footer > *')]
      .map((el) => [el.getAttribute('aria-label') ?? el.textContent, el.getBoundingClientRect()])
      .filter(([, r]) => r.left < 0 || r.top < 0 || r.right > w || r.bottom > h)
      .map(([name]) => name)
  })
  assert.deepEqual(outside, [])
}

describe('compare view in Chinese', { concurrency: false }, () => {
  before(async () => {
    await openWithFinishedImages('zh-CN')
  })

  after(async () => {
    await session?.close()
  })

  test('texts in Chinese, and everything fits the smallest window', async () => {
    await page.setViewportSize({ width: 760, height: 600 })
    await page.getByTestId('file-row').first().click()
    await page.locator('[data-testid="compare-stage"][data-ready]').waitFor()
    assert.equal(await page.getByRole('dialog').getAttribute('aria-label'), '对比 a.png')
    assert.equal(await page.getByTestId('compare-close').getAttribute('aria-label'), '关闭 (Esc)')
    await page.getByRole('button', { name: '相似度的含义' }).focus()
    assert.match(await page.getByRole('tooltip').innerText(), /结构相似度/)
    assert.equal(await page.getByRole('tooltip').isVisible(), true, 'the explanation shows while its button has the focus')
    await fitsTheWindow()
    await shoot(page, 'compare-zh-CN-smallest')
  })
})
