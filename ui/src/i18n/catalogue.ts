// The message catalogue: every text of the interface in English and Chinese, with
// named parameters in braces.
import i18next, { type i18n } from 'i18next'
import enUS from './locales/en-US.json'
import zhCN from './locales/zh-CN.json'
import { FALLBACK_LOCALE, type Locale } from './locale'

export type TranslateParams = Record<string, string | number>
export type Translate = (key: string, params?: TranslateParams) => string

// Object-key template tokens that appear in texts and must be shown with their braces.
const LITERAL_TOKENS = new Set(['yyyy', 'mm', 'dd'])

export const catalogues = { 'en-US': enUS, 'zh-CN': zhCN } as const

export function createCatalogue(locale: Locale): i18n {
  const instance = i18next.createInstance()
  void instance.init({
    lng: locale,
    fallbackLng: FALLBACK_LOCALE,
    supportedLngs: ['en-US', 'zh-CN'],
    resources: { 'en-US': { translation: enUS }, 'zh-CN': { translation: zhCN } },
    initAsync: false,
    returnNull: false,
    interpolation: {
      prefix: '{',
      suffix: '}',
      escapeValue: false,
    },
    // A parameter that is not given renders as nothing; template tokens stay as written.
    missingInterpolationHandler: (_text: string, match: RegExpExecArray) => {
      const name = (match[1] ?? '').trim()
      return LITERAL_TOKENS.has(name) ? match[0] : ''
    },
  })
  return instance
}

/** The one catalogue of the page. */
export const catalogue = createCatalogue(FALLBACK_LOCALE)

export function translatorFor(instance: i18n, locale?: Locale): Translate {
  return (key, params) => instance.t(key, { ...params, ...(locale ? { lng: locale } : {}) })
}

export const translate: Translate = translatorFor(catalogue)
