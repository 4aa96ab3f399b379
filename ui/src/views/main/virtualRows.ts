// Which rows of a long list of equal-height rows are in the document: those in view plus a
// few either side, and the focused one wherever it is, so focus survives scrolling.
import { useCallback, useLayoutEffect, useState, type RefObject } from 'react'

export interface RowWindow {
  /** Indices to render, ascending. */
  indices: number[]
  /** Height of the whole list, for the scrollbar. */
  height: number
  /** Scrolls the least needed to show row `index` whole. */
  scrollTo(index: number): void
}

export function rowWindow(count: number, pitch: number, overscan: number, scrollTop: number, viewport: number, keep: number): number[] {
  const first = Math.max(0, Math.floor(scrollTop / pitch) - overscan)
  const end = Math.min(count, Math.ceil((scrollTop + viewport) / pitch) + overscan)
  const indices: number[] = []
  if (keep >= 0 && keep < first) indices.push(keep)
  for (let i = first; i < end; i++) indices.push(i)
  if (keep >= end && keep < count) indices.push(keep)
  return indices
}

/** Rows of `pitch` pixels start `inset` pixels into the scroller, which has as much space after them. */
export function useVirtualRows(scroller: RefObject<HTMLElement | null>, count: number, pitch: number, inset: number, overscan: number, keep: number): RowWindow {
  const [view, setView] = useState({ top: 0, height: 0 })

  useLayoutEffect(() => {
    const el = scroller.current
    if (!el) return
    const read = () => setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }))
    read()
    el.addEventListener('scroll', read, { passive: true })
    const resize = new ResizeObserver(read)
    resize.observe(el)
    return () => {
      el.removeEventListener('scroll', read)
      resize.disconnect()
    }
  }, [scroller])

  const scrollTo = useCallback(
    (index: number) => {
      const el = scroller.current
      if (!el) return
      const top = inset + index * pitch
      if (top - inset < el.scrollTop) el.scrollTop = top - inset
      else if (top + pitch + inset > el.scrollTop + el.clientHeight) el.scrollTop = top + pitch + inset - el.clientHeight
    },
    [scroller, pitch, inset],
  )

  const indices = rowWindow(count, pitch, overscan, Math.max(0, view.top - inset), view.height, keep)
  return { indices, height: count * pitch + 2 * inset, scrollTo }
}
