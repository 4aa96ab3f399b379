// Colour mode and design theme: kept in local storage, applied as two attributes on the
// root element, followed by the window's own background colour.
import { createStore, type StoreApi } from 'zustand/vanilla'

export const COLOR_MODES = ['system', 'light', 'dark'] as const
export const STYLE_THEMES = ['cursor', 'opencode', 'claude', 'lovable'] as const
export type ColorMode = (typeof COLOR_MODES)[number]
export type StyleTheme = (typeof STYLE_THEMES)[number]
export type EffectiveColor = 'light' | 'dark'

export const THEME_MODE_KEY = 'quenbly-theme-mode'
export const STYLE_THEME_KEY = 'quenbly-style-theme'

export interface ThemeState {
  mode: ColorMode
  styleTheme: StyleTheme
  /** The colour in effect: the mode itself, or the system's preference for `system`. */
  effective: EffectiveColor
  setMode(mode: ColorMode): void
  setStyleTheme(theme: StyleTheme): void
}

export interface ThemeEnvironment {
  root: Pick<HTMLElement, 'setAttribute'>
  /** The computed `--app-panel` of the root element, as the window's background should be. */
  readPanelColor: () => string
  storage: Pick<Storage, 'getItem' | 'setItem'> | null
  /** The `(prefers-color-scheme: dark)` query, when the webview has one. */
  darkQuery: MediaQueryList | null
  requestFrame: (callback: () => void) => void
  setWindowBackground: (color: string) => Promise<unknown>
}

function stored<T extends string>(storage: ThemeEnvironment['storage'], key: string, allowed: readonly T[], fallback: T): T {
  let value: string | null = null
  try {
    value = storage?.getItem(key) ?? null
  } catch {
    // Storage can be unavailable; the default is used then.
  }
  return allowed.includes(value as T) ? (value as T) : fallback
}

function remember(storage: ThemeEnvironment['storage'], key: string, value: string): void {
  try {
    storage?.setItem(key, value)
  } catch {
    // Still applied for this page when it cannot be kept.
  }
}

export function effectiveColor(mode: ColorMode, systemDark: boolean): EffectiveColor {
  if (mode === 'system') return systemDark ? 'dark' : 'light'
  return mode
}

export function startTheme(env: ThemeEnvironment): StoreApi<ThemeState> {
  let systemDark = env.darkQuery?.matches ?? false
  let framePending = false

  // Several applies in one frame make one window update, with the values of that frame.
  const scheduleWindowBackground = () => {
    if (framePending) return
    framePending = true
    env.requestFrame(() => {
      framePending = false
      const panel = env.readPanelColor().trim()
      if (panel) env.setWindowBackground(panel).catch(() => {})
    })
  }

  const store = createStore<ThemeState>()((set) => ({
    mode: stored(env.storage, THEME_MODE_KEY, COLOR_MODES, 'system'),
    styleTheme: stored(env.storage, STYLE_THEME_KEY, STYLE_THEMES, 'cursor'),
    effective: effectiveColor('system', systemDark),
    setMode(mode) {
      remember(env.storage, THEME_MODE_KEY, mode)
      set({ mode })
      apply()
    },
    setStyleTheme(styleTheme) {
      remember(env.storage, STYLE_THEME_KEY, styleTheme)
      set({ styleTheme })
      apply()
    },
  }))

  function apply(): void {
    const { mode, styleTheme } = store.getState()
    const effective = effectiveColor(mode, systemDark)
    env.root.setAttribute('data-theme', effective)
    env.root.setAttribute('data-style-theme', styleTheme)
    store.setState({ effective })
    scheduleWindowBackground()
  }

  env.darkQuery?.addEventListener('change', (event) => {
    systemDark = event.matches
    if (store.getState().mode === 'system') apply()
  })
  apply()
  return store
}
