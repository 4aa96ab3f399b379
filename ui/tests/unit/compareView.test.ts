import { describe, expect, test } from 'vitest'
import type { FileEntry } from '../../src/store/state'
import { compareCase, neighbour } from '../../src/views/compare/compareEntries'
import {
  clampCenter,
  fitZoom,
  fittedView,
  levelScale,
  origin,
  panned,
  steppedZoom,
  visibleTiles,
  zoomAbout,
} from '../../src/views/compare/viewport'
import { alternate, boxOf, placeSide, shownColumns, sideColumns, wholeSource } from '../../src/views/compare/stageLayout'
import { isOnStage, nextLoad, type LoadEvent, type PictureLoad } from '../../src/views/compare/wholePictures'

const photo = { width: 6000, height: 4000 }
const stage = { width: 880, height: 560 }

describe('compare view geometry', () => {
  test('fit shows the whole picture and never enlarges a small one', () => {
    expect(fitZoom(photo, stage, 1)).toBeCloseTo(560 / 4000)
    expect(fitZoom(photo, { width: 880, height: 1000 }, 2)).toBeCloseTo(1760 / 6000)
    expect(fitZoom({ width: 300, height: 200 }, stage, 1)).toBe(1)
  })

  test('zooming about a point keeps the pixel under it in place', () => {
    const fitted = fittedView(photo, stage, 1)
    const anchor = { x: 700, y: 100 }
    const pixelUnder = (view: typeof fitted) => {
      const at = origin(view, stage, 1)
      return { x: (anchor.x - at.x) / view.zoom, y: (anchor.y - at.y) / view.zoom }
    }
    const before = pixelUnder(fitted)
    const zoomed = zoomAbout(fitted, 1, anchor, photo, stage, 1)
    expect(zoomed.fit).toBe(false)
    const after = pixelUnder(zoomed)
    expect(Math.abs(after.x - before.x)).toBeLessThanOrEqual(1)
    expect(Math.abs(after.y - before.y)).toBeLessThanOrEqual(1)
  })

  test('the picture never leaves the stage, and one smaller than the stage stays centred', () => {
    const at100 = zoomAbout(fittedView(photo, stage, 1), 1, { x: 440, y: 280 }, photo, stage, 1)
    expect(panned(at100, 1e6, 1e6, photo, stage, 1).center).toEqual({ x: 440, y: 280 })
    expect(panned(at100, -1e6, -1e6, photo, stage, 1).center).toEqual({ x: 6000 - 440, y: 4000 - 280 })
    expect(clampCenter({ x: 0, y: 0 }, { width: 300, height: 200 }, stage, 1)).toEqual({ x: 150, y: 100 })
  })

  test('at 100 % and 200 % every pixel starts on a whole device pixel', () => {
    for (const [zoom, dpr] of [[1, 1], [2, 1], [1, 2], [2, 1.5]] as const) {
      const view = { zoom, center: { x: 1234.37, y: 987.61 }, fit: false }
      const at = origin(view, { width: 881, height: 555 }, dpr)
      expect(Number.isInteger(Math.round(at.x * dpr * 1e9) / 1e9)).toBe(true)
      expect(Number.isInteger(Math.round(at.y * dpr * 1e9) / 1e9)).toBe(true)
    }
  })

  test('+ and - step through the zoom steps with fit among them', () => {
    const fit = 0.1467
    expect(steppedZoom(fit, 1, fit)).toBe(1 / 4)
    expect(steppedZoom(1, 1, fit)).toBe(1.5)
    expect(steppedZoom(1 / 4, -1, fit)).toBe(fit)
    expect(steppedZoom(8, 1, fit)).toBe(8)
  })

  test('tiles come from the coarsest level that still has a pixel per device pixel', () => {
    expect(levelScale(2, 1)).toBe(1)
    expect(levelScale(1, 1)).toBe(1)
    expect(levelScale(0.6, 1)).toBe(1)
    expect(levelScale(0.5, 1)).toBe(0.5)
    expect(levelScale(0.3, 1)).toBe(0.5)
    expect(levelScale(0.2, 1)).toBe(0.25)
    // A half-size output needs half the detail of the original.
    expect(levelScale(0.5, 0.5)).toBe(1)
  })

  test('visible tiles cover exactly the uncovered part of the stage, nearest the centre first', () => {
    const view = zoomAbout(fittedView(photo, stage, 1), 1, { x: 440, y: 280 }, photo, stage, 1)
    const at = origin(view, stage, 1)
    const all = visibleTiles(view, stage, 1, photo, photo)
    const covers = (tiles: typeof all, x: number, y: number) =>
      tiles.some((t) => t.x <= x - at.x && x - at.x < t.x + t.width && t.y <= y - at.y && y - at.y < t.y + t.height)
    for (const [x, y] of [[0, 0], [879, 559], [440, 280]] as const) expect(covers(all, x, y)).toBe(true)
    const first = all[0]!
    expect(covers([first], 440, 280)).toBe(true)
    const rightPart = visibleTiles(view, stage, 1, photo, photo, 700, 880)
    expect(rightPart.length).toBeLessThan(all.length)
    expect(covers(rightPart, 879, 0)).toBe(true)
    expect(rightPart.every((t) => t.x + t.width > 700 - at.x)).toBe(true)
    // Tiles at the picture's edge are cut to it.
    const corner = visibleTiles(panned(view, -1e6, -1e6, photo, stage, 1), stage, 1, photo, photo)
    expect(Math.max(...corner.map((t) => t.x + t.width))).toBe(6000)
  })
})

describe('where the stage draws each side', () => {
  const at100 = zoomAbout(fittedView(photo, stage, 1), 1, { x: 440, y: 280 }, photo, stage, 1)

  test('the split line owns a whole device pixel, and the two sides meet there', () => {
    for (const dpr of [1, 1.5, 2]) {
      const left = sideColumns('original', 0.4337, stage, dpr)
      const right = sideColumns('output', 0.4337, stage, dpr)
      expect([left.from, left.to, right.to]).toEqual([0, right.from, stage.width])
      expect(Number.isInteger(Math.round(left.to * dpr * 1e9) / 1e9)).toBe(true)
    }
  })

  test('neighbouring boxes share their edges, so tiles leave no seam; a half-size side is drawn twice as large', () => {
    const placed = placeSide(at100, stage, 1.5, photo.width, photo, 0, 300)
    const [x1, , w1] = boxOf(placed, 512, 0, 512, 512)
    const [x2] = boxOf(placed, 1024, 0, 512, 512)
    expect(x1 + w1).toBe(x2)
    expect(placeSide(at100, stage, 1, photo.width, { width: 3000, height: 2000 }, 300, 880).scale).toBe(2)
  })

  test('of a whole picture, only what lies in the clip is drawn, a pixel more each way; none when it is off the stage', () => {
    const covers = { x: 0, y: 0, width: 6000, height: 4000 }
    const bitmap = { width: 600, height: 400 }
    const fitted = fittedView(photo, stage, 1)
    const whole = wholeSource(placeSide(fitted, stage, 1, photo.width, photo, 0, 880), bitmap, covers)
    expect(whole?.source).toEqual([0, 0, 600, 400])
    const leftPart = wholeSource(placeSide(at100, stage, 1, photo.width, photo, 0, 440), bitmap, covers)!
    // Left of the split at 100 %: 440 x 560 pixels left of the centre, 44 x 56 bitmap pixels and one more each way.
    expect(leftPart.source).toEqual([255, 171, 46, 58])
    const away = placeSide(panned(at100, 1e6, 0, photo, stage, 1), stage, 1, photo.width, photo, 0, 440)
    expect(wholeSource(away, bitmap, { x: 4000, y: 0, width: 2000, height: 4000 })).toBeNull()
  })

  test('the first frame asks for the columns the split shows of each side; none when that is all of it', () => {
    const fitted = fittedView(photo, stage, 1)
    const left = shownColumns('original', fitted, stage, 1, 0.25, photo.width, photo, 0)
    const right = shownColumns('output', fitted, stage, 1, 0.25, photo.width, photo, 0)
    expect(left?.x).toBe(0)
    expect(right && right.x + right.width).toBe(6000)
    expect(Math.abs(left!.width - right!.x)).toBeLessThanOrEqual(1)
    expect(shownColumns('output', fitted, stage, 1, 0, photo.width, photo, 0)).toBeNull()
  })

  test('both sides fill in together', () => {
    expect(alternate(['a1', 'a2', 'a3'], ['b1'])).toEqual(['a1', 'b1', 'a2', 'a3'])
  })
})

describe('loading the whole pictures', () => {
  const steps: Array<[string, PictureLoad, LoadEvent, PictureLoad]> = [
    ['a size starts the first frame', { step: 'measuring' }, { type: 'sized' }, { step: 'first-frame' }],
    ['the first frame is on the stage; the rest follows', { step: 'first-frame' }, { type: 'loaded' }, { step: 'filling' }],
    ['the rest arrived', { step: 'filling' }, { type: 'loaded' }, { step: 'ready' }],
    ['a new size on the stage rescales', { step: 'ready' }, { type: 'sized' }, { step: 'rescaling' }],
    ['a new size during the first frame starts it over', { step: 'first-frame' }, { type: 'sized' }, { step: 'first-frame' }],
    ['rescaled', { step: 'rescaling' }, { type: 'loaded' }, { step: 'ready' }],
    ['a first frame that failed never showed', { step: 'first-frame' }, { type: 'failed', error: 'x' }, { step: 'failed', error: 'x', onStage: false }],
    ['the rest failing leaves the first frame up', { step: 'filling' }, { type: 'failed', error: 'x' }, { step: 'failed', error: 'x', onStage: true }],
    ['after a failure on the stage, a new size rescales', { step: 'failed', error: 'x', onStage: true }, { type: 'sized' }, { step: 'rescaling' }],
  ]
  test.each(steps)('%s', (_label, from, event, to) => {
    expect(nextLoad(from, event)).toEqual(to)
  })

  test('the stage counts as shown from the first frame on', () => {
    expect((['measuring', 'first-frame', 'filling', 'rescaling', 'ready'] as const).map((step) => isOnStage({ step }))).toEqual([false, false, true, true, true])
  })
})

describe('which images the compare view shows', () => {
  const entry = (over: Partial<FileEntry>): FileEntry => ({
    id: 'a', path: '/p/a.jpg', name: 'a.jpg', format: 'jpg', original_size: 1000, width: 10, height: 10, thumbnail: '',
    status: 'done', compressedSize: 400, ratio: 0.6, tempPath: '/out/a.jpg', savedPath: '/out/a.jpg', uploadStatus: 'idle', ...over,
  })

  test.each([
    ['a written output', {}, { kind: 'compare', original: '/p/a.jpg', output: '/out/a.jpg' }],
    ['a failure', { status: 'error', error: 'Unsupported format: gif', tempPath: undefined }, { kind: 'failed', error: 'Unsupported format: gif' }],
    ['an output that was not smaller', { compressedSize: 1000, ratio: 0 }, { kind: 'kept' }],
    ['the same kept over the original', { compressedSize: 1000, ratio: 0, tempPath: '/p/a.jpg' }, { kind: 'kept' }],
    ['an output over the original', { tempPath: '/p/a.jpg' }, { kind: 'replaced' }],
  ] as const)('%s', (_, over, expected) => expect(compareCase(entry(over as Partial<FileEntry>))).toEqual(expected))

  test('Left and Right step through finished images only, and stop at the ends', () => {
    const files = [
      entry({ id: 'a' }),
      entry({ id: 'b', status: 'pending' }),
      entry({ id: 'c', status: 'error' }),
      entry({ id: 'd', status: 'compressing' }),
      entry({ id: 'e' }),
    ]
    expect(neighbour(files, 'a', 1)?.id).toBe('c')
    expect(neighbour(files, 'c', 1)?.id).toBe('e')
    expect(neighbour(files, 'e', 1)).toBeNull()
    expect(neighbour(files, 'a', -1)).toBeNull()
    expect(neighbour(files, 'b', 1)).toBeNull()
  })
})
