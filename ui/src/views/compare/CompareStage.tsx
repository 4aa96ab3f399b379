// The compare view's picture: the original left of the split line and the output right of it, in
// one frame at the same zoom and position, drawn on one canvas in device pixels. Each side shows
// a whole-picture rendering sized for the stage and, when zoomed past it, tiles of the detail
// level the zoom needs. Drag to pan, wheel or pinch to zoom, drag the line (or move it with the
// arrow keys) to move the split. Panning only redraws the canvas.
import { ChevronsLeftRight } from 'lucide-react'
import { forwardRef, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from 'react'
import { useLatest } from '../../hooks/useLatest'
import { errorText, invoke } from '../../ipc/client'
import type { ViewRegion } from '../../ipc/records'
import { ImageRenders, tileKey, type Rendered, type TileRequest } from './imageRenders'
import {
  clampCenter,
  cssScale,
  fitZoom,
  fittedView,
  origin,
  panned,
  steppedZoom,
  visibleTiles,
  zoomAbout,
  type Point,
  type Size,
  type ViewState,
} from './viewport'

export interface StageControls {
  /** 'fit', or a zoom (1 is 100 %) about the stage's centre. */
  zoomTo(target: 'fit' | number): void
  step(direction: 1 | -1): void
}

export interface OutputFacts extends Size {
  format: string
}

interface CompareStageProps {
  original: { path: string; width: number; height: number }
  output: string
  /** Where the split line is, as a fraction of the stage's width. */
  split: number
  onSplit(split: number): void
  onZoom(zoom: number, fit: boolean): void
  onOutput(facts: OutputFacts): void
  /** Both pictures are on the stage, which is `stage` device pixels large. */
  onReady(stage: Size): void
  onError(text: string): void
  labels: { original: string; output: string; split: string }
}

const WHEEL_ZOOM_RATE = 0.0015
const SPLIT_KEY_STEP = 0.02

function useElementSize(element: HTMLElement | null): Size | null {
  const [size, setSize] = useState<Size | null>(null)
  useLayoutEffect(() => {
    if (!element) return
    const update = (width: number, height: number) =>
      setSize((old) => (old && old.width === width && old.height === height ? old : { width, height }))
    // Measured at once, so the first pictures are asked for before the first paint rather than
    // when the observer first reports, a frame or two later.
    const box = element.getBoundingClientRect()
    update(box.width, box.height)
    const observer = new ResizeObserver(([entry]) => {
      if (entry) update(entry.contentRect.width, entry.contentRect.height)
    })
    observer.observe(element)
    return () => observer.disconnect()
  }, [element])
  return size
}

interface SidePicture {
  path: string
  /** The picture's own size, known once its first rendering arrives. */
  size?: Size
  /**
   * The whole-picture rendering, the scale it was made at and the part of the side it covers (in
   * the side's pixels): the first frame asks only for what the split shows of each side.
   */
  whole?: Rendered & { scale: number; covers: ViewRegion; partial: boolean }
}

export const CompareStage = forwardRef<StageControls, CompareStageProps>(function CompareStage(props, ref) {
  const { original, output, split, onSplit, labels } = props
  const [element, setElement] = useState<HTMLDivElement | null>(null)
  const stage = useElementSize(element)
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const checkerRef = useRef<HTMLDivElement>(null)
  const renders = useMemo(() => new ImageRenders(invoke), [])
  const dpr = window.devicePixelRatio || 1
  const originalSize: Size = useMemo(() => ({ width: original.width, height: original.height }), [original.width, original.height])

  const view = useRef<ViewState | null>(null)
  const sides = useRef<{ original: SidePicture; output: SidePicture }>({
    original: { path: original.path, size: { width: original.width, height: original.height } },
    output: { path: output },
  })
  const splitRef = useLatest(split)
  const stageRef = useLatest(stage)
  const callbacks = useLatest(props)
  const [ready, setReady] = useState(false)
  const [zoomShown, setZoomShown] = useState<{ zoom: number; fit: boolean } | null>(null)

  useEffect(
    () => () => {
      renders.dispose()
      for (const side of Object.values(sides.current)) side.whole?.image.close()
    },
    [renders],
  )

  // ---- drawing -------------------------------------------------------------------------------
  const frame = useRef(0)
  const draw = useCallback(() => {
    frame.current = 0
    const canvas = canvasRef.current
    const size = stageRef.current
    const current = view.current
    if (!canvas || !size || !current) return
    const width = Math.round(size.width * dpr)
    const height = Math.round(size.height * dpr)
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width
      canvas.height = height
      // Exactly its device pixels, so a pixel drawn is a pixel shown.
      canvas.style.width = `${width / dpr}px`
      canvas.style.height = `${height / dpr}px`
    }
    const context = canvas.getContext('2d')
    if (!context) return
    context.clearRect(0, 0, width, height)
    const at = origin(current, size, dpr)
    const css = cssScale(current, dpr)
    const checker = checkerRef.current
    if (checker) {
      checker.style.transform = `translate(${at.x}px, ${at.y}px)`
      checker.style.width = `${original.width * css}px`
      checker.style.height = `${original.height * css}px`
    }

    const splitX = Math.round(splitRef.current * size.width * dpr) / dpr
    const wanted: TileRequest[][] = []
    const { original: left, output: right } = sides.current
    const layers = [
      { side: left, from: 0, to: splitX },
      { side: right, from: splitX, to: size.width },
    ]
    for (const { side, from, to } of layers) {
      const list: TileRequest[] = []
      wanted.push(list)
      const sideSize = side.size
      if (!side.whole || !sideSize || to <= from) continue
      context.save()
      context.beginPath()
      context.rect(Math.round(from * dpr), 0, Math.round(to * dpr) - Math.round(from * dpr), height)
      context.clip()
      // Device pixels per pixel of this side.
      const scale = current.zoom * (original.width / sideSize.width)
      const x0 = at.x * dpr
      const y0 = at.y * dpr
      const place = (x: number, y: number, w: number, h: number) => {
        const left = Math.round(x0 + x * scale)
        const top = Math.round(y0 + y * scale)
        return [left, top, Math.round(x0 + (x + w) * scale) - left, Math.round(y0 + (y + h) * scale) - top] as const
      }
      // The part of the whole picture on the stage, in whole bitmap pixels (a pixel more each
      // way for the smoothing at its edges), drawn where no tile covers it yet.
      const { image: whole, covers } = side.whole
      const perSide = { x: whole.width / covers.width, y: whole.height / covers.height }
      const sx = Math.max(0, Math.floor(((Math.round(from * dpr) - x0) / scale - covers.x) * perSide.x) - 1)
      const sy = Math.max(0, Math.floor((-y0 / scale - covers.y) * perSide.y) - 1)
      const sw = Math.min(whole.width, Math.ceil(((Math.round(to * dpr) - x0) / scale - covers.x) * perSide.x) + 1) - sx
      const sh = Math.min(whole.height, Math.ceil(((height - y0) / scale - covers.y) * perSide.y) + 1) - sy
      const drawWhole = () => {
        if (sw <= 0 || sh <= 0) return
        context.imageSmoothingEnabled = true
        context.imageSmoothingQuality = 'high'
        context.drawImage(whole, sx, sy, sw, sh,
          ...place(covers.x + sx / perSide.x, covers.y + sy / perSide.y, sw / perSide.x, sh / perSide.y))
      }
      // Past the whole picture's detail, the tiles of the level the zoom needs, and the whole
      // picture only where a tile has not arrived (under a tile it would show through its alpha).
      if (side.whole.scale < scale * 0.999) {
        const missing: (readonly [number, number, number, number])[] = []
        for (const tile of visibleTiles(current, size, dpr, originalSize, sideSize, from, to)) {
          const region = { x: tile.x, y: tile.y, width: tile.width, height: tile.height }
          const key = tileKey(side.path, tile.scale, region)
          const rendered = renders.tile(key)
          const box = place(tile.x, tile.y, tile.width, tile.height)
          if (rendered) {
            context.imageSmoothingEnabled = scale < 1
            context.drawImage(rendered.image, ...box)
          } else {
            missing.push(box)
          }
          list.push({ key, path: side.path, scale: tile.scale, region })
        }
        if (missing.length > 0) {
          context.beginPath()
          for (const rect of missing) context.rect(...rect)
          context.clip()
          drawWhole()
        }
      } else {
        drawWhole()
      }
      context.restore()
    }
    // Both sides fill in together, nearest the centre first.
    const [a = [], b = []] = wanted
    const order: TileRequest[] = []
    for (let i = 0; i < Math.max(a.length, b.length); i++) {
      if (a[i]) order.push(a[i]!)
      if (b[i]) order.push(b[i]!)
    }
    renders.want(order)
  }, [dpr, original.width, original.height, originalSize, renders, splitRef, stageRef])

  const redraw = useCallback(() => {
    if (!frame.current) frame.current = requestAnimationFrame(draw)
  }, [draw])
  useEffect(() => () => cancelAnimationFrame(frame.current), [])
  useEffect(() => renders.subscribe(redraw), [renders, redraw])
  useEffect(redraw, [split, redraw])

  const setView = useCallback(
    (next: ViewState) => {
      const old = view.current
      view.current = next
      if (!old || old.zoom !== next.zoom || old.fit !== next.fit) {
        setZoomShown({ zoom: next.zoom, fit: next.fit })
        callbacks.current.onZoom(next.zoom, next.fit)
      }
      redraw()
    },
    [redraw, callbacks],
  )

  // ---- the stage's size: fitted views follow it --------------------------------------------
  useEffect(() => {
    if (!stage) return
    const current = view.current
    if (!current || current.fit) setView(fittedView(originalSize, stage, dpr))
    else setView({ ...current, center: clampCenter(current.center, originalSize, stage, cssScale(current, dpr)) })
  }, [stage, originalSize, dpr, setView])

  // ---- whole pictures, at the scale of the fitted view --------------------------------------
  const fitScale = stage ? fitZoom(originalSize, stage, dpr) : 0
  const readyRef = useRef(false)
  useEffect(() => {
    if (!fitScale) return
    let cancelled = false
    // Device pixels per pixel of each side in the fitted view; a resized output has its own size,
    // known once its first picture arrives.
    const scaleFor = (which: 'original' | 'output') =>
      Math.min(1, fitScale * (original.width / (sides.current[which].size?.width ?? original.width)))
    // The columns of a side the split shows in the fitted view, in that side's pixels (an output
    // not yet seen taken as the original's size), with two rendered pixels more for the smoothing
    // at their edge; null when that is the whole side (or none of it).
    const shownPart = (which: 'original' | 'output', side: Size): ViewRegion | null => {
      const size = stageRef.current
      const current = view.current
      if (!size || !current) return null
      const at = origin(current, size, dpr)
      const toSide = (x: number) => ((x - at.x) / cssScale(current, dpr)) * (side.width / original.width)
      const splitX = splitRef.current * size.width
      const margin = 2 / scaleFor(which)
      const from = Math.max(0, Math.floor(toSide(which === 'original' ? 0 : splitX) - margin))
      const to = Math.min(side.width, Math.ceil(toSide(which === 'original' ? splitX : size.width) + margin))
      if (to <= from || (from === 0 && to === side.width)) return null
      return { x: from, y: 0, width: to - from, height: side.height }
    }
    const load = async (which: 'original' | 'output', first: boolean): Promise<void> => {
      const side = sides.current[which]
      const scale = scaleFor(which)
      if (side.whole && !side.whole.partial && side.whole.scale >= scale * 0.999) return
      const assumed = side.size ?? originalSize
      const part = first ? shownPart(which, assumed) : null
      // A part that missed (a resized output is smaller than assumed) is asked for whole.
      const whole = await renders.whole(side.path, scale, part).catch((error: unknown) => {
        if (part) return null
        throw error
      })
      if (!whole) return load(which, false)
      if (cancelled) return whole.image.close()
      const sizeKnown = side.size !== undefined
      side.size = { width: whole.width, height: whole.height }
      if (which === 'output' && !sizeKnown) callbacks.current.onOutput({ ...side.size, format: whole.format })
      if (part && (whole.width !== assumed.width || whole.height !== assumed.height)) {
        whole.image.close()
        return load(which, false)
      }
      side.whole?.image.close()
      side.whole = { ...whole, scale, covers: part ?? { x: 0, y: 0, width: whole.width, height: whole.height }, partial: !!part }
      redraw()
      if (scaleFor(which) > scale * 1.001) return load(which, first)
    }
    // A window being resized waits until it rests before asking for pictures of the new size.
    const timer = setTimeout(
      () => {
        const first = !readyRef.current
        const both = (whole: boolean) => Promise.all([load('original', !whole), load('output', !whole)])
        both(!first).then(
          () => {
            if (cancelled) return
            // The rest of each side, for when the split moves.
            if (first) both(true).catch((error: unknown) => callbacks.current.onError(errorText(error)))
            setReady((readyRef.current = true))
          },
          (error: unknown) => {
            if (!cancelled) callbacks.current.onError(errorText(error))
          },
        )
      },
      readyRef.current ? 150 : 0,
    )
    return () => {
      cancelled = true
      clearTimeout(timer)
    }
  }, [fitScale, renders, redraw, original.width, originalSize, dpr, callbacks, splitRef, stageRef])

  useEffect(() => {
    const size = stageRef.current
    if (ready && size) callbacks.current.onReady({ width: Math.round(size.width * dpr), height: Math.round(size.height * dpr) })
  }, [ready, dpr, callbacks, stageRef])

  // ---- controls -----------------------------------------------------------------------------
  const zoomAboutPoint = useCallback(
    (zoom: number, anchor?: Point) => {
      const size = stageRef.current
      const current = view.current
      if (!size || !current) return
      setView(zoomAbout(current, zoom, anchor ?? { x: size.width / 2, y: size.height / 2 }, originalSize, size, dpr))
    },
    [setView, originalSize, dpr, stageRef],
  )

  useImperativeHandle(
    ref,
    () => ({
      zoomTo(target) {
        const size = stageRef.current
        if (!size) return
        if (target === 'fit') setView(fittedView(originalSize, size, dpr))
        else zoomAboutPoint(target)
      },
      step(direction) {
        const size = stageRef.current
        const current = view.current
        if (!size || !current) return
        zoomAboutPoint(steppedZoom(current.zoom, direction, fitZoom(originalSize, size, dpr)))
      },
    }),
    [setView, zoomAboutPoint, originalSize, dpr, stageRef],
  )

  // Wheel and trackpad pinch (a wheel with Ctrl held) zoom about the pointer. The listener is not
  // passive, so the page itself never scrolls or zooms.
  useEffect(() => {
    if (!element) return
    const onWheel = (event: WheelEvent) => {
      event.preventDefault()
      const current = view.current
      if (!current) return
      const lines = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? 16 : event.deltaMode === WheelEvent.DOM_DELTA_PAGE ? 400 : 1
      const rect = element.getBoundingClientRect()
      zoomAboutPoint(current.zoom * Math.exp(-event.deltaY * lines * WHEEL_ZOOM_RATE), {
        x: event.clientX - rect.left,
        y: event.clientY - rect.top,
      })
    }
    element.addEventListener('wheel', onWheel, { passive: false })
    return () => element.removeEventListener('wheel', onWheel)
  }, [element, zoomAboutPoint])

  // Pointers: one drags the picture (or the split line), two pinch.
  const pointers = useRef(new Map<number, Point>())
  const draggingSplit = useRef<number | null>(null)
  const localPoint = (event: React.PointerEvent) => {
    const rect = element!.getBoundingClientRect()
    return { x: event.clientX - rect.left, y: event.clientY - rect.top }
  }
  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.pointerType === 'mouse' && event.button !== 0) return
    try {
      element?.setPointerCapture(event.pointerId)
    } catch {
      // A pointer the browser no longer tracks cannot be captured; its moves still arrive here.
    }
    pointers.current.set(event.pointerId, localPoint(event))
  }
  const onPointerMove = (event: React.PointerEvent<HTMLDivElement>) => {
    const size = stageRef.current
    const current = view.current
    const previous = pointers.current.get(event.pointerId)
    if (!size || !current || !previous) return
    const point = localPoint(event)
    if (draggingSplit.current === event.pointerId) {
      pointers.current.set(event.pointerId, point)
      onSplit(Math.min(1, Math.max(0, point.x / size.width)))
      return
    }
    if (pointers.current.size === 2) {
      const [other] = [...pointers.current].filter(([id]) => id !== event.pointerId).map(([, p]) => p)
      pointers.current.set(event.pointerId, point)
      if (!other) return
      const before = Math.hypot(previous.x - other.x, previous.y - other.y)
      const after = Math.hypot(point.x - other.x, point.y - other.y)
      if (before > 0) zoomAboutPoint(current.zoom * (after / before), { x: (point.x + other.x) / 2, y: (point.y + other.y) / 2 })
      return
    }
    pointers.current.set(event.pointerId, point)
    setView(panned(current, point.x - previous.x, point.y - previous.y, originalSize, size, dpr))
  }
  const onPointerUp = (event: React.PointerEvent<HTMLDivElement>) => {
    pointers.current.delete(event.pointerId)
    if (draggingSplit.current === event.pointerId) draggingSplit.current = null
  }
  const onDoubleClick = (event: React.MouseEvent<HTMLDivElement>) => {
    const size = stageRef.current
    const current = view.current
    if (!size || !current) return
    const rect = element!.getBoundingClientRect()
    if (current.fit) zoomAboutPoint(1, { x: event.clientX - rect.left, y: event.clientY - rect.top })
    else setView(fittedView(originalSize, size, dpr))
  }

  const onSplitKey = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const step = event.shiftKey ? SPLIT_KEY_STEP * 5 : SPLIT_KEY_STEP
    const next =
      event.key === 'ArrowLeft' ? split - step
      : event.key === 'ArrowRight' ? split + step
      : event.key === 'Home' ? 0
      : event.key === 'End' ? 1
      : null
    if (next === null) return
    event.preventDefault()
    event.stopPropagation()  // the view's own Left and Right step through the images
    onSplit(Math.min(1, Math.max(0, next)))
  }

  const splitPercent = Math.round(split * 1000) / 10
  return (
    <div
      ref={setElement}
      data-testid="compare-stage"
      data-ready={ready || undefined}
      data-zoom={zoomShown?.zoom}
      data-fit={zoomShown?.fit || undefined}
      className="compare-stage relative min-h-0 flex-1 touch-none select-none overflow-hidden"
      style={{ cursor: zoomShown?.fit ? 'zoom-in' : 'grab' }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onDoubleClick={onDoubleClick}
    >
      <div ref={checkerRef} className="compare-checker pointer-events-none absolute left-0 top-0 origin-top-left" aria-hidden />
      <canvas ref={canvasRef} className="pointer-events-none absolute left-0 top-0" aria-hidden />
      <span className="compare-label pointer-events-none absolute left-3 top-3">{labels.original}</span>
      <span className="compare-label pointer-events-none absolute right-3 top-3">{labels.output}</span>
      <div
        role="slider"
        tabIndex={0}
        aria-label={labels.split}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={splitPercent}
        aria-valuetext={`${splitPercent}%`}
        aria-orientation="horizontal"
        data-testid="compare-split"
        className="compare-split absolute inset-y-0 -ml-2 flex w-4 cursor-ew-resize items-center justify-center"
        style={{ left: `${split * 100}%` }}
        onKeyDown={onSplitKey}
        onPointerDown={(event) => {
          if (event.pointerType === 'mouse' && event.button !== 0) return
          draggingSplit.current = event.pointerId
        }}
      >
        <span className="compare-split-line absolute inset-y-0 left-1/2 w-px -translate-x-1/2" />
        <span className="compare-split-grip relative flex size-7 items-center justify-center rounded-full">
          <ChevronsLeftRight size={14} />
        </span>
      </div>
    </div>
  )
})
