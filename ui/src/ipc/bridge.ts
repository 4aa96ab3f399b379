// The page's end of the desktop shell's bridge. The shell injects `window.__QUENBLY_IPC__` into
// our page at document start:
//   invoke(cmd, args)  -> Promise of the reply; rejects with the back end's error text as it stands
//   listen(event, fn)  -> Promise of an unlisten function; `fn` gets each event's payload, from
//                         the call on (the promise settles once the shell knows)
// JSON travels as text underneath, because WebKit does not keep object member order.

export type EventHandler = (payload: unknown) => void

export interface QuenblyIpc {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: EventHandler): Promise<() => void>
}

declare global {
  interface Window {
    __QUENBLY_IPC__?: QuenblyIpc
  }
}

function ipc(): QuenblyIpc | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUENBLY_IPC__
}

export function bridgeInvoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const target = ipc()
  if (!target) return Promise.reject(new Error('The desktop bridge is not available'))
  return target.invoke(cmd, args)
}

export function bridgeListen(name: string, fn: EventHandler): Promise<() => void> {
  const target = ipc()
  if (!target) return Promise.reject(new Error('The desktop bridge is not available'))
  // A wrapper per subscription, so the same function subscribed twice is two subscriptions.
  return target.listen(name, (payload) => fn(payload))
}
