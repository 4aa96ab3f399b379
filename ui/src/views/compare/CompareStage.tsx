// The compare view's picture: the original left of the split line and the output right of it, in
// one frame at the same zoom and position, drawn on one canvas in device pixels. Each side shows
// a whole-picture rendering sized for the stage and, when zoomed past it, tiles of the detail
// level the zoom needs. Drag to pan, wheel or pinch to zoom, drag the line (or move it with the
// arrow keys) to move the split. Panning only redraws the canvas.
import { ChevronsLeftRight } from 'lucide-react'
import { forwardRef, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from 'react'
import { useLatest } from '../../hooks/useLatest'
import type { Invoke } from '../../ipc/client'
import { ImageRenders, tileKey, type TileRequest } from './imageRenders'
import { alternate, boxOf, placeSide, sideColumns, wholeSource, type CanvasBox } from './stageLayout'
import { clampCenter, cssScale, fitZoom, fittedView, origin, panned, steppedZoom, visibleTiles, zoomAbout, type Point, type Size, type ViewState } from './viewport'
import { useWholePictures, type Sides } from './wholePictures'

export interface StageControls {
  /** 'fit', or a zoom (1 is 100 %) about the stage's centre. */
  zoomTo(target: 'fit' | number): void
  step(direction: 1 | -1): void
}

export interface OutputFacts extends Size {
  format: string
}

interface CompareStageProps {
  /** Renders the pictures (`render_image`). */
  invoke: Invoke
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

export const CompareStage = forwardRef<StageControls, CompareStageProps>(function CompareStage(props, ref) {
  const { invoke, original, output, split, onSplit, labels } = props
  const [element, setElement] = useState<HTMLDivElement | null>(null)
  const stage = useElementSize(element)
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const checkerRef = useRef<HTMLDivElement>(null)
  const renders = useMemo(() => new ImageRenders(invoke), [invoke])
  const dpr = window.devicePixelRatio || 1
  const originalSize: Size = useMemo(() => ({ width: original.width, height: original.height }), [original.width, original.height])

  const view = useRef<ViewState | null>(null)
  const sides = useRef<Sides>({
    original: { path: original.path, size: { width: original.width, height: original.height } },
    output: { path: output },
  })
  const splitRef = useLatest(split)
  const stageRef = useLatest(stage)
  const callbacksRef = useLatest(props)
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

    const wanted = { original: [] as TileRequest[], output: [] as TileRequest[] }
    for (const which of ['original', 'output'] as const) {
      const side = sides.current[which]
      const { from, to } = sideColumns(which, splitRef.current, size, dpr)
      if (!side.whole || !side.size || to <= from) continue
      const placed = placeSide(current, size, dpr, original.width, side.size, from, to)
      context.save()
      context.beginPath()
      context.rect(...placed.clip)
      context.clip()
      const whole = side.whole
      const drawWhole = () => {
        const part = wholeSource(placed, whole.image, whole.covers)
        if (!part) return
        context.imageSmoothingEnabled = true
        context.imageSmoothingQuality = 'high'
        context.drawImage(whole.image, ...part.source, ...part.box)
      }
      // Past the whole picture's detail, the tiles of the level the zoom needs, and the whole
      // picture only where a tile has not arrived (under a tile it would show through its alpha).
      if (whole.scale < placed.scale * 0.999) {
        const missing: CanvasBox[] = []
        for (const tile of visibleTiles(current, size, dpr, originalSize, side.size, from, to)) {
          const region = { x: tile.x, y: tile.y, width: tile.width, height: tile.height }
          const key = tileKey(side.path, tile.scale, region)
          const rendered = renders.tile(key)
          const box = boxOf(placed, tile.x, tile.y, tile.width, tile.height)
          if (rendered) {
            context.imageSmoothingEnabled = placed.scale < 1
            context.drawImage(rendered.image, ...box)
          } else {
            missing.push(box)
          }
          wanted[which].push({ key, path: side.path, scale: tile.scale, region })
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
    renders.want(alternate(wanted.original, wanted.output))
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
        callbacksRef.current.onZoom(next.zoom, next.fit)
      }
      redraw()
    },
    [redraw, callbacksRef],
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
  const ready = useWholePictures({ renders, sides, view, stage: stageRef, split: splitRef, original: originalSize, fitScale, dpr, redraw, events: callbacksRef })

  useEffect(() => {
    const size = stageRef.current
    if (ready && size) callbacksRef.current.onReady({ width: Math.round(size.width * dpr), height: Math.round(size.height * dpr) })
  }, [ready, dpr, callbacksRef, stageRef])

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
