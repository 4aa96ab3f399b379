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

const translators = new WeakMap<i18n, Map<Locale, Translate>>()

/**
 * Texts of `instance` in `locale`, or in its current language when none is given. With a locale,
 * one translator serves every caller and looks each text without parameters up once: a list
 * row asks for the same few texts as it is drawn, thousands of times over a long scroll.
 */
export function translatorFor(instance: i18n, locale?: Locale): Translate {
  if (!locale) return (key, params) => instance.t(key, { ...params })
  let byLocale = translators.get(instance)
  if (!byLocale) translators.set(instance, (byLocale = new Map()))
  let translator = byLocale.get(locale)
  if (!translator) {
    const plain = new Map<string, string>()
    translator = (key, params) => {
      if (params) return instance.t(key, { ...params, lng: locale })
      let text = plain.get(key)
      if (text === undefined) plain.set(key, (text = instance.t(key, { lng: locale })))
      return text
    }
    byLocale.set(locale, translator)
  }
  return translator
}

export const translate: Translate = translatorFor(catalogue)
