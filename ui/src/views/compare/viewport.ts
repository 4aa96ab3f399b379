// The compare view's geometry, in pure functions: the zoom (device pixels per pixel of the
// original), the point of the original at the stage's centre, fitting, zooming about a point,
// keeping the picture on the stage, and which tiles of which detail level cover the stage.

export interface Size {
  width: number
  height: number
}

export interface Point {
  x: number
  y: number
}

export interface ViewState {
  /** Device pixels per pixel of the original; 1 is 100 %. */
  zoom: number
  /** The point of the original at the centre of the stage. */
  center: Point
  /** Follows the stage's size while set; any zoom or pan clears it. */
  fit: boolean
}

export const MAX_ZOOM = 8
/** What + and - step through; fit joins them wherever it falls. */
export const ZOOM_STEPS = [1 / 16, 1 / 8, 1 / 4, 1 / 3, 1 / 2, 2 / 3, 1, 1.5, 2, 3, 4, 6, 8]
/** Tiles are this many device pixels square at their own detail level. */
export const TILE = 512

/** The zoom that shows the whole picture on the stage, never above 100 %. */
export function fitZoom(image: Size, stage: Size, dpr: number): number {
  if (image.width <= 0 || image.height <= 0 || stage.width <= 0 || stage.height <= 0) return 1
  return Math.min(1, (stage.width * dpr) / image.width, (stage.height * dpr) / image.height)
}

export const minZoom = (image: Size, stage: Size, dpr: number) => Math.min(fitZoom(image, stage, dpr), ZOOM_STEPS[0]!)

export function fittedView(image: Size, stage: Size, dpr: number): ViewState {
  return { zoom: fitZoom(image, stage, dpr), center: { x: image.width / 2, y: image.height / 2 }, fit: true }
}

/** CSS pixels per pixel of the original. */
export const cssScale = (view: ViewState, dpr: number) => view.zoom / dpr

/**
 * The centre moved so the picture covers the stage where it can: along an axis where the picture
 * is smaller than the stage it is centred, elsewhere no edge comes inside the stage.
 */
export function clampCenter(center: Point, image: Size, stage: Size, scale: number): Point {
  const axis = (c: number, length: number, room: number) => {
    const half = room / 2 / scale
    if (length <= 2 * half) return length / 2
    return Math.min(length - half, Math.max(half, c))
  }
  return { x: axis(center.x, image.width, stage.width), y: axis(center.y, image.height, stage.height) }
}

/** The view at `zoom` (clamped), with the original's point under `anchor` (stage CSS pixels) kept there. */
export function zoomAbout(view: ViewState, zoom: number, anchor: Point, image: Size, stage: Size, dpr: number): ViewState {
  const next = Math.min(MAX_ZOOM, Math.max(minZoom(image, stage, dpr), zoom))
  const before = cssScale(view, dpr)
  const after = next / dpr
  // The image point under the anchor, before and after, must be the same.
  const dx = anchor.x - stage.width / 2
  const dy = anchor.y - stage.height / 2
  const point = { x: view.center.x + dx / before, y: view.center.y + dy / before }
  const center = { x: point.x - dx / after, y: point.y - dy / after }
  return { zoom: next, center: clampCenter(center, image, stage, after), fit: false }
}

/** The next step above (direction 1) or below (-1) the zoom, fit included. */
export function steppedZoom(zoom: number, direction: 1 | -1, fit: number): number {
  const steps = [...ZOOM_STEPS, fit].sort((a, b) => a - b)
  const epsilon = 1e-6
  if (direction > 0) return steps.find((s) => s > zoom + epsilon) ?? MAX_ZOOM
  return [...steps].reverse().find((s) => s < zoom - epsilon) ?? steps[0]!
}

/** The view panned by a drag of (dx, dy) CSS pixels. */
export function panned(view: ViewState, dx: number, dy: number, image: Size, stage: Size, dpr: number): ViewState {
  const scale = cssScale(view, dpr)
  const center = { x: view.center.x - dx / scale, y: view.center.y - dy / scale }
  return { ...view, center: clampCenter(center, image, stage, scale), fit: false }
}

/**
 * Where the original's pixel (0, 0) sits on the stage, in CSS pixels. Rounded to whole device
 * pixels so that at 100 % and 200 % every pixel lands on device pixels, unblurred.
 */
export function origin(view: ViewState, stage: Size, dpr: number): Point {
  const scale = cssScale(view, dpr)
  const snap = (v: number) => Math.round(v * dpr) / dpr
  return { x: snap(stage.width / 2 - view.center.x * scale), y: snap(stage.height / 2 - view.center.y * scale) }
}

/** A tile of one side's picture: its detail level's scale and the region it covers, in that picture's pixels. */
export interface Tile {
  key: string
  scale: number
  x: number
  y: number
  width: number
  height: number
}

/**
 * The detail level for one side, as a scale of its own pixels: the largest power of two not
 * above 1 that still has at least one pixel per device pixel. `sidePerOriginal` is that side's
 * pixels per pixel of the original (below 1 for a resized output).
 */
export function levelScale(zoom: number, sidePerOriginal: number): number {
  const devicePerSide = zoom / sidePerOriginal
  if (devicePerSide >= 1) return 1
  return 2 ** -Math.floor(Math.log2(1 / devicePerSide) + 1e-9)
}

/**
 * The tiles of a side (`side` pixels large) that the stage shows between the stage's CSS x
 * positions `from` and `to` (where that side is uncovered), nearest the centre first.
 */
export function visibleTiles(view: ViewState, stage: Size, dpr: number, original: Size, side: Size,
  from = 0, to = stage.width): Tile[] {
  if (to <= from) return []
  const perOriginal = side.width / original.width
  const scale = levelScale(view.zoom, perOriginal)
  const span = TILE / scale
  const css = cssScale(view, dpr)
  const at = origin(view, stage, dpr)
  // The stage in this side's pixels.
  const left = ((from - at.x) / css) * perOriginal
  const top = (-at.y / css) * perOriginal
  const right = ((to - at.x) / css) * perOriginal
  const bottom = top + (stage.height / css) * perOriginal
  const first = { x: Math.max(0, Math.floor(left / span)), y: Math.max(0, Math.floor(top / span)) }
  const last = {
    x: Math.min(Math.ceil(side.width / span) - 1, Math.floor((right - 1e-6) / span)),
    y: Math.min(Math.ceil(side.height / span) - 1, Math.floor((bottom - 1e-6) / span)),
  }
  const tiles: (Tile & { distance: number })[] = []
  const middle = { x: (left + right) / 2, y: (top + bottom) / 2 }
  for (let ty = first.y; ty <= last.y; ty++) {
    for (let tx = first.x; tx <= last.x; tx++) {
      const x = tx * span
      const y = ty * span
      const width = Math.min(span, side.width - x)
      const height = Math.min(span, side.height - y)
      const distance = Math.hypot(x + width / 2 - middle.x, y + height / 2 - middle.y)
      tiles.push({ key: `${scale}:${tx}:${ty}`, scale, x, y, width, height, distance })
    }
  }
  return tiles.sort((a, b) => a.distance - b.distance).map(({ distance: _, ...tile }) => tile)
}
