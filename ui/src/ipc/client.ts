// The two IPC primitives every part of the page uses to reach the back end.
import { bridgeInvoke, bridgeListen } from './bridge'

export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>
export type Listen = <T = unknown>(event: string, handler: (payload: T) => void) => Promise<() => void>

export const invoke: Invoke = <T>(command: string, args: Record<string, unknown> = {}) =>
  bridgeInvoke(command, args) as Promise<T>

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
