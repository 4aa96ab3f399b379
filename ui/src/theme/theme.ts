// Colour mode and design theme: kept in local storage, applied as two attributes on the
// root element, followed by the window's own background colour and by the native parts around
// the page (window buttons, menu bar, menus, frame).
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

/** What the window's native parts are drawn with: the colour in effect and palette colours. */
export interface WindowChrome {
  scheme: EffectiveColor
  text: string
  hover: string
  popover: string
  border: string
  accent: string
}

/** The palette tokens the window's native parts take their colours from. */
const CHROME_TOKENS = {
  text: '--app-text',
  hover: '--app-bg-hover',
  popover: '--app-panel-strong',
  border: '--app-border-strong',
  accent: '--app-accent',
} as const

export interface ThemeEnvironment {
  root: Pick<HTMLElement, 'setAttribute'>
  /** The computed value of a colour token (such as `--app-panel`) on the root element. */
  readToken: (name: string) => string
  storage: Pick<Storage, 'getItem' | 'setItem'> | null
  /** The `(prefers-color-scheme: dark)` query, when the webview has one. */
  darkQuery: MediaQueryList | null
  requestFrame: (callback: () => void) => void
  setWindowBackground: (color: string) => Promise<unknown>
  setWindowChrome: (chrome: WindowChrome) => Promise<unknown>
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
      const panel = env.readToken('--app-panel').trim()
      if (panel) env.setWindowBackground(panel).catch(() => {})
      const chrome = { scheme: store.getState().effective } as WindowChrome
      for (const [part, token] of Object.entries(CHROME_TOKENS)) chrome[part as keyof typeof CHROME_TOKENS] = env.readToken(token).trim()
      if (chrome.text) env.setWindowChrome(chrome).catch(() => {})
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
