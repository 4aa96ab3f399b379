// The page's single instances: catalogue language, the app store and the theme,
// bound to the real webview and desktop bridge.
import { useMemo } from 'react'
import { useStore } from 'zustand'
import { useShallow } from 'zustand/react/shallow'
import type { StoreApi } from 'zustand/vanilla'
import { catalogue, translatorFor, type Translate } from './i18n/catalogue'
import { detectBrowserLocale, type Locale } from './i18n/locale'
import { invoke, listen } from './ipc/client'
import { catalogueContext, type ModelContext } from './settings-model/context'
import { shell } from './shell/services'
import { createAppStore } from './store/appStore'
import { settingsOf } from './store/configActions'
import { deriveActive, summarizeList, type ActiveRecords, type ListSummary } from './store/derived'
import type { AppActions, AppState } from './store/state'
import { startTheme, type ThemeState } from './theme/theme'

/** The bridge's command call, handed to the views that reach the back end themselves. */
export { invoke }

export const detectedLocale: Locale = detectBrowserLocale()

export function applyLocale(locale: Locale): void {
  void catalogue.changeLanguage(locale)
  document.documentElement.lang = locale
}

function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage
  } catch {
    return null
  }
}

const modelContext = () => catalogueContext(catalogue, detectedLocale)

export const appStore = createAppStore(
  {
    invoke,
    listen,
    dialogs: { chooseDirectory: shell.chooseDirectory, fileExists: shell.fileExists, ask: shell.ask },
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    now: () => new Date(),
    storage: localStorageOrNull(),
    log: (message, error) => console.error(message, error),
    context: modelContext,
    applyLocale,
  },
  detectedLocale,
)

export function useApp<T>(selector: (state: AppState & AppActions) => T): T {
  return useStore(appStore, selector)
}

/** The records the selected workflow runs with; recomputed only when the settings change. */
export function useActiveRecords(): ActiveRecords {
  const settings = useStore(appStore, useShallow(settingsOf))
  const locale = useApp((s) => s.locale)
  return useMemo(() => deriveActive(settings, modelContext().withLocale(locale)), [settings, locale])
}

/** Counts, sizes and batch progress of the list, from the totals the store keeps. */
export function useListSummary(): ListSummary {
  const totals = useApp((s) => s.totals)
  const activeBatch = useApp((s) => s.activeBatch)
  return useMemo(() => summarizeList({ totals, activeBatch }), [totals, activeBatch])
}

/** Display names and texts of the settings model in the current locale. */
export function useNames(): ModelContext {
  const locale = useApp((s) => s.locale)
  return useMemo(() => modelContext().withLocale(locale), [locale])
}

/** Texts in the current locale; components using it re-render when the locale changes. */
export function useT(): Translate {
  const locale = useApp((s) => s.locale)
  return useMemo(() => translatorFor(catalogue, locale), [locale])
}

let theme: StoreApi<ThemeState> | null = null

/** Theming starts the first time a view asks for it. */
export function themeStore(): StoreApi<ThemeState> {
  theme ??= startTheme({
    root: document.documentElement,
    readToken: (name) => getComputedStyle(document.documentElement).getPropertyValue(name),
    storage: localStorageOrNull(),
    darkQuery: typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null,
    requestFrame: (callback) => window.requestAnimationFrame(callback),
    setWindowBackground: shell.setBackgroundColor,
    setWindowChrome: shell.setWindowChrome,
  })
  return theme
}

export function useTheme<T>(selector: (state: ThemeState) => T): T {
  return useStore(themeStore(), selector)
}
