// What the sections of the settings view share: which card of each kind is open, moving
// between sections, opening new records, asking before deleting, and connection results.
import { createContext, useContext } from 'react'
import type { SettingsSection } from '../../routing/settingsQuery'

export type CardKind = 'preset' | 'resize' | 'provider' | 'workflow'

export const CARD_SECTIONS: Record<CardKind, SettingsSection> = {
  preset: 'presets',
  resize: 'resizePresets',
  provider: 'providers',
  workflow: 'workflows',
}

/** The query key and the card marker (`data-card`) of each kind. */
export const CARD_KEYS: Record<CardKind, string> = { preset: 'preset', resize: 'resize', provider: 'provider', workflow: 'workflow' }
export const CARD_MARKERS: Record<CardKind, string> = { preset: 'preset', resize: 'resize-preset', provider: 'provider', workflow: 'workflow' }

export interface ResolvedConnection {
  endpoint: string
  region: string
}

export interface SettingsViewApi {
  expanded: Record<CardKind, string | null>
  /** Opens the card (closing the other of its kind) or closes it when it is open. */
  toggle(kind: CardKind, id: string): void
  /** Shows a section; `open` expands that card of the section's kind first. */
  goTo(section: SettingsSection, open?: string): void
  /** A record was just made: open its card and put the cursor in its first field. */
  created(kind: CardKind, id: string): void
  requestDelete(kind: CardKind, id: string): void
  /** The step whose settings each workflow card shows. */
  selectedSteps: Record<string, string>
  selectStep(workflowId: string, stepId: string): void
  resolved: Record<string, ResolvedConnection>
  setResolved(id: string, connection: ResolvedConnection): void
}

export const SettingsViewContext = createContext<SettingsViewApi | null>(null)

export function useSettingsView(): SettingsViewApi {
  const api = useContext(SettingsViewContext)
  if (!api) throw new Error('settings section outside the settings view')
  return api
}
