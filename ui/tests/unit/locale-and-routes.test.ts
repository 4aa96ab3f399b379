import { describe, expect, test } from 'vitest'
import { detectLocale } from '../../src/i18n/locale'
import { parseRoute } from '../../src/routing/route'

describe('locale detection', () => {
  test.each([
    [['fr-FR', 'zh-TW'], undefined, 'zh-CN'],
    [['en-GB', 'zh-CN'], undefined, 'zh-CN'],
    [['en-US', 'zh-CN'], undefined, 'en-US'],
    [['en-GB'], undefined, 'en-US'],
    [['ZH-hk'], undefined, 'zh-CN'],
    [[], 'zh-SG', 'zh-CN'],
    [[], 'de-DE', 'en-US'],
    [undefined, undefined, 'zh-CN'],
    [[], '', 'zh-CN'],
  ] as const)('%j / %s → %s', (languages, language, expected) => {
    expect(detectLocale(languages, language)).toBe(expected)
  })
})

describe('routes', () => {
  test.each([
    ['', 'main'],
    ['#/', 'main'],
    ['#/anything', 'main'],
    ['#/settingsx', 'settings'],
    ['#/settings', 'settings'],
    ['#/settings?section=updates&checkUpdate=1', 'settings'],
  ])('%s shows the %s view', (hash, view) => {
    expect(parseRoute(hash).view).toBe(view)
  })

  test('settings deep links keep only the known query keys', () => {
    expect(parseRoute('#/settings?section=presets&preset=p-1&bogus=1')).toEqual({
      view: 'settings',
      query: { section: 'presets', preset: 'p-1' },
    })
  })
})
