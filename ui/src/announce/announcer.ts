// What the page tells assistive technology: news (a run's steps and outcome, upload results,
// update status, a connection test) goes to one polite live region, failures that need the
// user's action to an alert. Both regions are in the page from its start: a screen reader
// watches only regions that were there before their text changed.
import { createStore } from 'zustand/vanilla'

export type Urgency = 'polite' | 'alert'

export interface Announcement {
  text: string
  /** Counts every announcement, so the same text said twice is still spoken twice. */
  serial: number
}

export const announcements = createStore<Record<Urgency, Announcement>>(() => ({
  polite: { text: '', serial: 0 },
  alert: { text: '', serial: 0 },
}))

export function announce(text: string, urgency: Urgency = 'polite'): void {
  if (!text) return
  const current = announcements.getState()[urgency]
  announcements.setState({ [urgency]: { text, serial: current.serial + 1 } })
}
