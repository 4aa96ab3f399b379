// The settings view's deep links: which section and which cards a query opens, and how
// the view writes its own state back into the query.
import { SETTINGS_HASH } from './route'

export const SETTINGS_SECTIONS = ['general', 'updates', 'presets', 'resizePresets', 'providers', 'workflows'] as const
export type SettingsSection = (typeof SETTINGS_SECTIONS)[number]

export const isSettingsSection = (value: unknown): value is SettingsSection =>
  (SETTINGS_SECTIONS as readonly unknown[]).includes(value)

/** The query key that names the expanded card of each record section. */
export const RECORD_KEYS = { presets: 'preset', resizePresets: 'resize', providers: 'provider', workflows: 'workflow' } as const
export type RecordSection = keyof typeof RECORD_KEYS

export interface SettingsLink {
  section: SettingsSection
  preset: string
  resize: string
  provider: string
  workflow: string
  checkUpdate: boolean
}

/** An explicit section wins; otherwise the first record key present picks its section. */
export function readSettingsLink(query: Record<string, string | undefined>): SettingsLink {
  const key = (name: string) => query[name] ?? ''
  let section: SettingsSection = 'general'
  if (isSettingsSection(query.section)) section = query.section
  else if (query.preset !== undefined) section = 'presets'
  else if (query.resize !== undefined) section = 'resizePresets'
  else if (query.provider !== undefined) section = 'providers'
  else if (query.workflow !== undefined) section = 'workflows'
  return {
    section,
    preset: key('preset'),
    resize: key('resize'),
    provider: key('provider'),
    workflow: key('workflow'),
    checkUpdate: query.checkUpdate === '1',
  }
}

/** The query of a `#/settings` hash, every key as written (unknown ones too). */
export function hashQuery(hash: string): URLSearchParams {
  const at = hash.indexOf('?')
  return new URLSearchParams(at >= 0 ? hash.slice(at + 1) : '')
}

/** Sets each given key, removes those given as empty, keeps all others. */
export function withQueryChanges(hash: string, changes: Record<string, string | undefined>): string {
  const query = hashQuery(hash)
  for (const [key, value] of Object.entries(changes)) {
    if (value) query.set(key, value)
    else query.delete(key)
  }
  const text = query.toString()
  return text ? `${SETTINGS_HASH}?${text}` : SETTINGS_HASH
}

/** The link of the main screen's Edit button: the workflows section with that workflow open. */
export function workflowSettingsHash(workflowId: string): string {
  return `${SETTINGS_HASH}?${new URLSearchParams({ section: 'workflows', workflow: workflowId }).toString()}`
}

/** The providers section with that provider open. */
export function providerSettingsHash(providerId: string): string {
  return `${SETTINGS_HASH}?${new URLSearchParams({ section: 'providers', provider: providerId }).toString()}`
}
