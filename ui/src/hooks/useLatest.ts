// A ref that always holds the latest rendered value, for long-lived listeners and timers that
// must see current props without being torn down and set up again on every render.
import { useLayoutEffect, useRef, type RefObject } from 'react'

export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value)
  // Written after the render commits (a render may be thrown away), before any effect reads it.
  useLayoutEffect(() => {
    ref.current = value
  })
  return ref
}
