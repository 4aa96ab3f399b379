// Which of the two interface languages the page starts in.

export const LOCALES = ['zh-CN', 'en-US'] as const
export type Locale = (typeof LOCALES)[number]
export const FALLBACK_LOCALE: Locale = 'en-US'

/** Each language by its own name, whatever the page's language, so a reader finds theirs. */
export const LOCALE_NAMES: Record<Locale, string> = { 'zh-CN': '中文', 'en-US': 'English' }

export function isLocale(value: unknown): value is Locale {
  return value === 'zh-CN' || value === 'en-US'
}

/**
 * Picks the locale from the webview's preferred languages: the first that is exactly one of
 * ours or any Chinese variant decides; nothing usable means English, no information at all
 * means Chinese.
 */
export function detectLocale(languages: readonly string[] | undefined, language: string | undefined): Locale {
  const candidates = languages && languages.length > 0 ? languages : language ? [language] : []
  if (candidates.length === 0) return 'zh-CN'
  const chosen = candidates.find((c) => c === 'zh-CN' || c === 'en-US' || c.toLowerCase().startsWith('zh'))
  return chosen !== undefined && chosen.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en-US'
}

export function detectBrowserLocale(): Locale {
  if (typeof navigator === 'undefined') return 'zh-CN'
  return detectLocale(navigator.languages, navigator.language)
}
