// The back-end events the page listens to for as long as its root view is mounted.
import { listen } from './ipc/client'
import { APP_EVENTS } from './ipc/records'

export interface AppEventHandlers {
  openFiles(paths: string[]): void
  menuAddFiles(): void
  menuAddFolder(): void
  menuClearFiles(): void
  menuUndoLastRun(): void
  navigate(hash: string): void
  presetChanged(): void
  uploadClipboard(paths: string[]): void
}

/** Subscribes all eight; the returned function unsubscribes, also those still being made. */
export function subscribeAppEvents(handlers: AppEventHandlers): () => void {
  let closed = false
  const unsubscribers: Array<() => void> = []
  const subscribe = <T>(event: string, handler: (payload: T) => void) => {
    listen<T>(event, handler).then(
      (unlisten) => (closed ? unlisten() : unsubscribers.push(unlisten)),
      // Without this subscription the page simply never hears the event.
      () => {},
    )
  }
  const paths = (payload: unknown) => (Array.isArray(payload) ? payload.filter((p): p is string => typeof p === 'string') : null)
  subscribe<unknown>(APP_EVENTS.openFiles, (payload) => {
    const files = paths(payload)
    if (files) handlers.openFiles(files)
  })
  subscribe<unknown>(APP_EVENTS.uploadClipboard, (payload) => {
    const files = paths(payload)
    if (files) handlers.uploadClipboard(files)
  })
  subscribe(APP_EVENTS.menuAddFiles, () => handlers.menuAddFiles())
  subscribe(APP_EVENTS.menuAddFolder, () => handlers.menuAddFolder())
  subscribe(APP_EVENTS.menuClearFiles, () => handlers.menuClearFiles())
  subscribe(APP_EVENTS.menuUndoLastRun, () => handlers.menuUndoLastRun())
  subscribe<unknown>(APP_EVENTS.navigate, (hash) => {
    if (typeof hash === 'string') handlers.navigate(hash)
  })
  subscribe(APP_EVENTS.presetChanged, () => handlers.presetChanged())
  return () => {
    closed = true
    unsubscribers.splice(0).forEach((unlisten) => unlisten())
  }
}
