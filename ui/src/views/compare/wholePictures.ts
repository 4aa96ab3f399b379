// The compare stage's whole pictures: each side rendered whole at the fitted view's scale. The
// first frame asks only for the columns the split shows of each side; the rest of each side
// follows, for when the split moves; a stage that changes size asks again at its new scale once
// it rests. The steps are an explicit state machine (`nextLoad`), and one side's loading is a
// loop over what it still lacks.
import { useEffect, useRef, useState, type RefObject } from 'react'
import { errorText } from '../../ipc/client'
import type { ViewRegion } from '../../ipc/records'
import type { ImageRenders, Rendered } from './imageRenders'
import { fittedSideScale, shownColumns, type Which } from './stageLayout'
import type { Size, ViewState } from './viewport'

export interface SidePicture {
  path: string
  /** The picture's own size, known once its first rendering arrives. */
  size?: Size
  /**
   * The whole-picture rendering, the scale it was made at and the part of the side it covers (in
   * the side's pixels): the first frame asks only for what the split shows of each side.
   */
  whole?: Rendered & { scale: number; covers: ViewRegion; partial: boolean }
}

export type Sides = Record<Which, SidePicture>

/** Where the loading of the two whole pictures stands. */
export type PictureLoad =
  | { step: 'measuring' } // the stage has no size yet
  | { step: 'first-frame' } // the columns the split shows of each side
  | { step: 'filling' } // on the stage; the rest of each side is on its way
  | { step: 'rescaling' } // the stage changed size: both sides again at its fitted scale
  | { step: 'ready' }
  | { step: 'failed'; error: string; onStage: boolean }

export type LoadEvent = { type: 'sized' } | { type: 'loaded' } | { type: 'failed'; error: string }

export const isOnStage = (load: PictureLoad) =>
  load.step === 'filling' || load.step === 'rescaling' || load.step === 'ready' || (load.step === 'failed' && load.onStage)

export function nextLoad(load: PictureLoad, event: LoadEvent): PictureLoad {
  switch (event.type) {
    case 'sized':
      // Until both sides were once on the stage, a new size starts the first frame over.
      return isOnStage(load) ? { step: 'rescaling' } : { step: 'first-frame' }
    case 'loaded':
      if (load.step === 'first-frame') return { step: 'filling' }
      if (load.step === 'filling' || load.step === 'rescaling') return { step: 'ready' }
      return load
    case 'failed':
      return { step: 'failed', error: event.error, onStage: isOnStage(load) }
  }
}

/** How long a stage being resized must rest before its pictures are asked for again. */
const RESIZE_REST_MS = 150

interface WholePictureInputs {
  renders: ImageRenders
  sides: RefObject<Sides>
  view: RefObject<ViewState | null>
  stage: RefObject<Size | null>
  split: RefObject<number>
  original: Size
  /** The fitted view's zoom for the stage's size; 0 before the stage has one. */
  fitScale: number
  dpr: number
  redraw(): void
  /** The output's size and format once known; a failure's text. */
  events: RefObject<{ onOutput(facts: Size & { format: string }): void; onError(text: string): void }>
}

/** Loads the whole pictures as the stage's fitted scale asks; true once both are on the stage. */
export function useWholePictures(inputs: WholePictureInputs): boolean {
  const { renders, sides, view, stage, split, original, fitScale, dpr, redraw, events } = inputs
  const load = useRef<PictureLoad>({ step: 'measuring' })
  const [onStage, setOnStage] = useState(false)

  useEffect(() => {
    if (!fitScale) return
    let cancelled = false
    const move = (event: LoadEvent) => {
      load.current = nextLoad(load.current, event)
      setOnStage(isOnStage(load.current))
      if (event.type === 'failed') events.current.onError(event.error)
    }
    // A resized output has its own size, known once its first picture arrives.
    const scaleFor = (which: Which) => fittedSideScale(fitScale, original.width, sides.current[which].size?.width ?? original.width)

    /** Renders a side whole at the fitted scale, or only its shown columns when `part` is asked. */
    async function loadSide(which: Which, part: boolean): Promise<void> {
      const side = sides.current[which]
      for (;;) {
        const scale = scaleFor(which)
        if (side.whole && !side.whole.partial && side.whole.scale >= scale * 0.999) return
        // An output not yet seen is taken as the original's size.
        const assumed = side.size ?? original
        const size = stage.current
        const current = view.current
        const region = part && size && current ? shownColumns(which, current, size, dpr, split.current, original.width, assumed, 2 / scale) : null
        // A part that missed (a resized output is smaller than assumed) is asked for whole.
        const whole = await renders.whole(side.path, scale, region).catch((error: unknown) => {
          if (region) return null
          throw error
        })
        if (!whole) {
          part = false
          continue
        }
        if (cancelled) return whole.image.close()
        const sizeKnown = side.size !== undefined
        side.size = { width: whole.width, height: whole.height }
        if (which === 'output' && !sizeKnown) events.current.onOutput({ ...side.size, format: whole.format })
        if (region && (whole.width !== assumed.width || whole.height !== assumed.height)) {
          whole.image.close()
          part = false
          continue
        }
        side.whole?.image.close()
        side.whole = { ...whole, scale, covers: region ?? { x: 0, y: 0, width: whole.width, height: whole.height }, partial: !!region }
        redraw()
        // Its own size known now, a side may need more detail for the same fit.
        if (scaleFor(which) <= scale * 1.001) return
      }
    }

    const both = (part: boolean) => Promise.all([loadSide('original', part), loadSide('output', part)])
    const run = async () => {
      move({ type: 'sized' })
      const first = load.current.step === 'first-frame'
      await both(first)
      if (cancelled) return
      move({ type: 'loaded' })
      if (!first) return
      // The rest of each side, for when the split moves.
      await both(false)
      if (!cancelled) move({ type: 'loaded' })
    }
    const timer = setTimeout(
      () =>
        run().catch((error: unknown) => {
          if (!cancelled) move({ type: 'failed', error: errorText(error) })
        }),
      isOnStage(load.current) ? RESIZE_REST_MS : 0,
    )
    return () => {
      cancelled = true
      clearTimeout(timer)
    }
  }, [fitScale, renders, redraw, original, dpr, sides, view, stage, split, events])

  return onStage
}
