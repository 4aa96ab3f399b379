// The two IPC primitives every part of the page uses to reach the back end.
import { bridgeInvoke, bridgeListen } from './bridge'
import type { Invoke } from './commands'

export type { Invoke } from './commands'
/** The handler gets every event sent from the call on; the promise settles once the shell knows. */
export type Listen = <T = unknown>(event: string, handler: (payload: T) => void) => Promise<() => void>

// The reply is what the command map says it is: the back end's records are read as they come.
export const invoke: Invoke = (command, ...args) => bridgeInvoke(command, args[0] ?? {}) as Promise<never>

export const listen: Listen = <T>(event: string, handler: (payload: T) => void) =>
  bridgeListen(event, (payload) => handler(payload as T))

/** The text shown or recorded for a failure: the error's message, or the value itself as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message
  if (typeof error === 'string') return error
  if (error && typeof error === 'object' && 'message' in error && typeof error.message === 'string') {
    return error.message
  }
  return String(error)
}
