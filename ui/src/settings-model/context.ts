// What the settings model needs from its surroundings: texts, the detected locale and a
// source of new ids. Passed in so the model stays pure and testable.
import type { i18n } from 'i18next'
import { translatorFor, type Translate } from '../i18n/catalogue'
import type { Locale } from '../i18n/locale'
import { newId, type NewId } from './ids'

export interface ModelContext {
  /** Texts in the locale the model currently writes in. */
  t: Translate
  hasKey: (key: string) => boolean
  detectedLocale: Locale
  newId: NewId
  /** The same context writing texts in `locale`. */
  withLocale: (locale: Locale) => ModelContext
}

export function catalogueContext(instance: i18n, detectedLocale: Locale, ids: NewId = newId): ModelContext {
  const make = (t: Translate): ModelContext => ({
    t,
    hasKey: (key) => instance.exists(key),
    detectedLocale,
    newId: ids,
    withLocale: (locale) => make(translatorFor(instance, locale)),
  })
  return make(translatorFor(instance))
}
