// Subscribing to an event whose deliveries are handled a batch at a time. The shell hands the
// page many events in one go (one script call per frame while a batch runs); everything
// delivered before the page's code returns to the event loop is applied together, in order.
import type { Listen } from './client'

export interface BatchedSubscription {
  /** Applies what has arrived and not been applied yet; call before reading the outcome. */
  flush(): void
  unlisten(): void
}

export async function listenInBatches<T>(listen: Listen, event: string, apply: (payloads: T[]) => void): Promise<BatchedSubscription> {
  let queued: T[] = []
  const flush = () => {
    if (queued.length === 0) return
    const batch = queued
    queued = []
    apply(batch)
  }
  const unlisten = await listen<T>(event, (payload) => {
    if (queued.push(payload) === 1) queueMicrotask(flush)
  })
  return { flush, unlisten }
}
