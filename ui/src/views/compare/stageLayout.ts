// Where the compare stage draws each side, in pure functions: a side's columns of the stage, the
// mapping of its pixels to the canvas's device pixels, the part of a whole-picture rendering that
// falls on the stage, the columns the split shows of a side, and the scale a side's whole picture
// is rendered at.
import type { ViewRegion } from '../../ipc/records'
import { cssScale, origin, type Size, type ViewState } from './viewport'

/** A rectangle on the canvas in whole device pixels: left, top, width, height. */
export type CanvasBox = readonly [number, number, number, number]

/** One side as the stage draws it: where its pixels land on the canvas. */
export interface SidePlacement {
  /** Device pixels per pixel of this side. */
  scale: number
  /** The canvas point of the side's pixel (0, 0). */
  x0: number
  y0: number
  /** The columns of the canvas this side owns (left of the split line, or right of it). */
  clip: CanvasBox
}

/** Which side of the split line: the original is left of it, the output right. */
export type Which = 'original' | 'output'

/** The stage's columns a side owns, in CSS pixels, with the split line at `splitX` (rounded to a device pixel). */
export function sideColumns(which: Which, split: number, stage: Size, dpr: number): { from: number; to: number } {
  const splitX = Math.round(split * stage.width * dpr) / dpr
  return which === 'original' ? { from: 0, to: splitX } : { from: splitX, to: stage.width }
}

export function placeSide(view: ViewState, stage: Size, dpr: number, originalWidth: number, side: Size, from: number, to: number): SidePlacement {
  const at = origin(view, stage, dpr)
  const left = Math.round(from * dpr)
  return {
    scale: view.zoom * (originalWidth / side.width),
    x0: at.x * dpr,
    y0: at.y * dpr,
    clip: [left, 0, Math.round(to * dpr) - left, Math.round(stage.height * dpr)],
  }
}

/** The canvas box of the side's pixels from (x, y), w by h; neighbouring boxes share their edges. */
export function boxOf(p: SidePlacement, x: number, y: number, w: number, h: number): CanvasBox {
  const left = Math.round(p.x0 + x * p.scale)
  const top = Math.round(p.y0 + y * p.scale)
  return [left, top, Math.round(p.x0 + (x + w) * p.scale) - left, Math.round(p.y0 + (y + h) * p.scale) - top]
}

/**
 * The part of a whole-picture rendering (`bitmap` pixels covering `covers` of the side) that lies
 * in the side's clip, in whole bitmap pixels with one more each way for the smoothing at its
 * edges, and the canvas box it is drawn to; null when none of it is on the stage.
 */
export function wholeSource(p: SidePlacement, bitmap: Size, covers: ViewRegion): { source: CanvasBox; box: CanvasBox } | null {
  const perSide = { x: bitmap.width / covers.width, y: bitmap.height / covers.height }
  const [clipLeft, , clipWidth, clipHeight] = p.clip
  const sx = Math.max(0, Math.floor(((clipLeft - p.x0) / p.scale - covers.x) * perSide.x) - 1)
  const sy = Math.max(0, Math.floor((-p.y0 / p.scale - covers.y) * perSide.y) - 1)
  const sw = Math.min(bitmap.width, Math.ceil(((clipLeft + clipWidth - p.x0) / p.scale - covers.x) * perSide.x) + 1) - sx
  const sh = Math.min(bitmap.height, Math.ceil(((clipHeight - p.y0) / p.scale - covers.y) * perSide.y) + 1) - sy
  if (sw <= 0 || sh <= 0) return null
  return { source: [sx, sy, sw, sh], box: boxOf(p, covers.x + sx / perSide.x, covers.y + sy / perSide.y, sw / perSide.x, sh / perSide.y) }
}

/** Device pixels per pixel of a side in the fitted view, never above its own pixels. */
export function fittedSideScale(fitScale: number, originalWidth: number, sideWidth: number): number {
  return Math.min(1, fitScale * (originalWidth / sideWidth))
}

/**
 * The columns of a side the split shows, in that side's pixels, widened by `margin` side pixels
 * for the smoothing at their edge; null when that is the whole side (or none of it).
 */
export function shownColumns(which: Which, view: ViewState, stage: Size, dpr: number, split: number, originalWidth: number, side: Size, margin: number): ViewRegion | null {
  const at = origin(view, stage, dpr)
  const toSide = (x: number) => ((x - at.x) / cssScale(view, dpr)) * (side.width / originalWidth)
  const splitX = split * stage.width
  const from = Math.max(0, Math.floor(toSide(which === 'original' ? 0 : splitX) - margin))
  const to = Math.min(side.width, Math.ceil(toSide(which === 'original' ? splitX : stage.width) + margin))
  if (to <= from || (from === 0 && to === side.width)) return null
  return { x: from, y: 0, width: to - from, height: side.height }
}

/** Two lists taken in turns, so both sides fill in together. */
export function alternate<T>(a: readonly T[], b: readonly T[]): T[] {
  const out: T[] = []
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (i < a.length) out.push(a[i]!)
    if (i < b.length) out.push(b[i]!)
  }
  return out
}
