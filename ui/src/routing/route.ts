// Hash routes: `#/settings` (with an optional query) shows the settings view, anything else the main screen.

export type Route = { view: 'main' } | { view: 'settings'; query: Record<string, string> }

export const SETTINGS_QUERY_KEYS = ['section', 'preset', 'resize', 'provider', 'workflow', 'checkUpdate'] as const

export function parseRoute(hash: string): Route {
  if (!hash.startsWith('#/settings')) return { view: 'main' }
  const at = hash.indexOf('?')
  const query: Record<string, string> = {}
  if (at >= 0) {
    for (const [key, value] of new URLSearchParams(hash.slice(at + 1))) {
      if ((SETTINGS_QUERY_KEYS as readonly string[]).includes(key)) query[key] = value
    }
  }
  return { view: 'settings', query }
}

export const MAIN_HASH = '#/'
export const SETTINGS_HASH = '#/settings'

/**
 * Shows `hash`. A request for the place the page already shows is still an arrival (the menu's
 * update check asked for again), so it is announced like any change of the hash.
 */
export function navigateTo(hash: string): void {
  if (window.location.hash !== hash) window.location.hash = hash
  else window.dispatchEvent(new HashChangeEvent('hashchange', { oldURL: window.location.href, newURL: window.location.href }))
}
