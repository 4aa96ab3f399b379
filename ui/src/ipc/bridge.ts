// The wire protocol between this page and the desktop shell's WebKitGTK bridge.
//
//   page → shell:  window.webkit.messageHandlers.quenbly.postMessage(text)
//                  text = JSON.stringify({ id: number, cmd: string, args: object })
//   shell → page:  window.__quenbly_reply(id, ok, payloadJson)
//                  ok = true:  payloadJson is the command's JSON result ("null" when empty)
//                  ok = false: payloadJson is the error as a JSON string, e.g. "\"Output directory is required\""
//   shell → page:  window.__quenbly_event(name, payloadJson)   broadcast of a back-end event
//
// Everything crosses as JSON text because WebKit does not keep object member order.
// The page installs both globals before it sends anything; the shell calls them through
// webkit_web_view_evaluate_javascript.

export interface BridgeHandler {
  postMessage(message: string): void
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quenbly?: BridgeHandler } }
    __quenbly_reply?: (id: number, ok: boolean, payloadJson: string) => void
    __quenbly_event?: (name: string, payloadJson: string) => void
  }
}

type Pending = { resolve: (value: unknown) => void; reject: (error: Error) => void }
type EventHandler = (payload: unknown) => void

const pending = new Map<number, Pending>()
const listeners = new Map<string, Set<EventHandler>>()
let nextId = 1
let installed = false

function parsePayload(payloadJson: string): unknown {
  try {
    return JSON.parse(payloadJson)
  } catch {
    return payloadJson
  }
}

function install(): void {
  if (installed || typeof window === 'undefined') return
  installed = true
  window.__quenbly_reply = (id, ok, payloadJson) => {
    const call = pending.get(id)
    if (!call) return
    pending.delete(id)
    const payload = parsePayload(payloadJson)
    if (ok) call.resolve(payload)
    else call.reject(new Error(typeof payload === 'string' ? payload : JSON.stringify(payload)))
  }
  window.__quenbly_event = (name, payloadJson) => {
    const handlers = listeners.get(name)
    if (!handlers) return
    const payload = parsePayload(payloadJson)
    for (const handler of [...handlers]) handler(payload)
  }
}

function handler(): BridgeHandler | undefined {
  return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.quenbly
}

export function bridgeInvoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  install()
  const target = handler()
  if (!target) return Promise.reject(new Error('The desktop bridge is not available'))
  const id = nextId++
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject })
    try {
      target.postMessage(JSON.stringify({ id, cmd, args }))
    } catch (error) {
      pending.delete(id)
      reject(error instanceof Error ? error : new Error(String(error)))
    }
  })
}

export function bridgeListen(name: string, fn: EventHandler): () => void {
  install()
  let set = listeners.get(name)
  if (!set) {
    set = new Set()
    listeners.set(name, set)
  }
  // A wrapper per subscription, so the same function subscribed twice is two subscriptions.
  const entry: EventHandler = (payload) => fn(payload)
  set.add(entry)
  return () => {
    const current = listeners.get(name)
    current?.delete(entry)
    if (current && current.size === 0) listeners.delete(name)
  }
}
