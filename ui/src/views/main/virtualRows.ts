// Which rows of a long list of equal-height rows are in the document: those in view plus a
// few either side, and the focused one wherever it is, so focus survives scrolling.
import { useEffect, useLayoutEffect, useState, type RefObject } from 'react'

export interface RowWindow {
  /** Indices to render, ascending. */
  indices: number[]
  /** Height of the whole list, for the scrollbar. */
  height: number
  /** Scrolls the least needed to show row `index` whole. */
  scrollTo(index: number): void
}

/** The rows the window's edges move by: half the overscan. */
export const rowStep = (overscan: number) => Math.max(1, overscan >> 1)

/**
 * The rows to draw, as [first, end): those in view and at least `overscan` more either side, the
 * edges rounded out to multiples of `rowStep`, so the window moves a few rows at a time rather
 * than at every scrolled pixel (slow scroll frames then mostly change nothing in the document).
 * Half the overscan, not all of it: a fast scroll then makes a few rows every frame instead of
 * twice as many every other frame, and each frame fits in one refresh (2,000 finished rows,
 * 240 px a frame on 2 cores: median frame 14 ms, 18 ms with the whole overscan).
 */
export function rowSpan(pitch: number, overscan: number, scrollTop: number, viewport: number): { first: number; end: number } {
  const step = rowStep(overscan)
  const first = Math.max(0, Math.floor((Math.floor(scrollTop / pitch) - overscan) / step) * step)
  const end = Math.ceil((Math.ceil((scrollTop + viewport) / pitch) + overscan) / step) * step
  return { first, end }
}

/** Indices from `first` up to `end` (at most `count`), and `keep` wherever it is. */
export function rowWindow(count: number, first: number, end: number, keep: number): number[] {
  const last = Math.min(count, end)
  const indices: number[] = []
  if (keep >= 0 && keep < first && keep < count) indices.push(keep)
  for (let i = first; i < last; i++) indices.push(i)
  if (keep >= last && keep < count) indices.push(keep)
  return indices
}

/** Rows of `pitch` pixels start `inset` pixels into the scroller, which has as much space after them. */
export function useVirtualRows(scroller: RefObject<HTMLElement | null>, count: number, pitch: number, inset: number, overscan: number, keep: number): RowWindow {
  const [span, setSpan] = useState({ first: 0, end: 0 })
  // The list's first frame draws the rows in view only; the rows around them follow a frame
  // later, so a big drop's first frame makes as few rows as it can.
  const [around, setAround] = useState(0)
  useEffect(() => {
    const frame = requestAnimationFrame(() => setAround(overscan))
    return () => cancelAnimationFrame(frame)
  }, [overscan])

  useLayoutEffect(() => {
    const el = scroller.current
    if (!el) return
    const read = () => {
      const next = rowSpan(pitch, around, Math.max(0, el.scrollTop - inset), el.clientHeight)
      setSpan((s) => (s.first === next.first && s.end === next.end ? s : next))
    }
    read()
    el.addEventListener('scroll', read, { passive: true })
    const resize = new ResizeObserver(read)
    resize.observe(el)
    return () => {
      el.removeEventListener('scroll', read)
      resize.disconnect()
    }
  }, [scroller, pitch, around, inset])

  const scrollTo = (index: number) => {
    const el = scroller.current
    if (!el) return
    const top = inset + index * pitch
    if (top - inset < el.scrollTop) el.scrollTo({ top: top - inset })
    else if (top + pitch + inset > el.scrollTop + el.clientHeight) el.scrollTo({ top: top + pitch + inset - el.clientHeight })
  }

  const indices = rowWindow(count, span.first, span.end, keep)
  return { indices, height: count * pitch + 2 * inset, scrollTo }
}
