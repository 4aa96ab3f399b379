// Which image the compare view shows (none while it is closed), and where the keyboard focus
// goes back to when it closes.
import { createStore } from 'zustand/vanilla'
import { useStore } from 'zustand'
import { prepareOpening } from './prepareView'

interface CompareOpen {
  openId: string | null
}

export const compareStore = createStore<CompareOpen>(() => ({ openId: null }))

let returnFocus: HTMLElement | null = null

export function openCompare(id: string, from?: HTMLElement): void {
  if (from) returnFocus = from
  prepareOpening(id)
  compareStore.setState({ openId: id })
}

export function closeCompare(): void {
  compareStore.setState({ openId: null })
}

/** After the view has closed and the screen under it takes input again. */
export function restoreFocus(): void {
  const target = returnFocus
  returnFocus = null
  if (target?.isConnected) target.focus()
}

export const useCompareOpenId = () => useStore(compareStore, (s) => s.openId)
