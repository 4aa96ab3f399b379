import { describe, expect, test } from 'vitest'
import { createCatalogue } from '../../src/i18n/catalogue'
import { freshDocument } from '../../src/settings-model/builtins'
import { catalogueContext } from '../../src/settings-model/context'
import { BUILT_IN_GROUPS, displayName, providerTypeLabel, renamed, resizeDescription, stepLabel } from '../../src/settings-model/names'
import { testContext } from './helpers'

const en = catalogueContext(createCatalogue('en-US'), 'en-US')
const zh = en.withLocale('zh-CN')
const preset = freshDocument(testContext()).compression.presets[1]!

describe('display names', () => {
  test('a built-in record follows the language until the user names it', () => {
    expect([displayName(preset, BUILT_IN_GROUPS.compression, en), displayName(preset, BUILT_IN_GROUPS.compression, zh)]).toEqual(['WebP - Save as', 'WebP - 另存为'])
    const mine = renamed(preset, 'My WebP', BUILT_IN_GROUPS.compression, zh)
    expect([mine.nameCustomized, displayName(mine, BUILT_IN_GROUPS.compression, en)]).toEqual([true, 'My WebP'])
  })

  test('typing the built-in text of the current language back makes it follow the language again', () => {
    const back = renamed(renamed(preset, 'x', BUILT_IN_GROUPS.compression, zh), ' WebP - 另存为 ', BUILT_IN_GROUPS.compression, zh)
    expect(back.nameCustomized).toBe(false)
    expect(displayName(back, BUILT_IN_GROUPS.compression, en)).toBe('WebP - Save as')
    expect(renamed({ ...preset, builtIn: false }, 'WebP - Save as', BUILT_IN_GROUPS.compression, en).nameCustomized).toBe(true)
  })

  test.each([
    [{ mode: 'scale', value: 0.505 }, '51%'],
    [{ mode: 'long-edge', value: 1600.4 }, 'Longest edge 1600px'],
    [{ mode: 'height', value: 720 }, 'Height 720px'],
  ] as const)('resize %j reads "%s"', (p, text) => {
    expect(resizeDescription(p, en)).toBe(text)
  })

  test('provider types have their labels', () => {
    expect(['cloudflare-r2', 'aws-s3', 's3-compatible'].map((t) => providerTypeLabel(t as never, en))).toEqual(['Cloudflare R2', 'AWS S3', 'S3-Compatible'])
  })

  test('step labels name the referenced record or say it is missing', () => {
    const doc = freshDocument(testContext())
    const sources = { presets: doc.compression.presets, resizePresets: doc.resize.presets, providers: [] }
    const [compression, upload] = doc.workflows.items[1]!.steps
    expect([stepLabel(compression!, sources, zh), stepLabel(upload!, sources, en)]).toEqual(['WebP - 另存为', 'Provider not configured'])
    expect(stepLabel({ id: 'r', type: 'resize', presetId: 'gone' }, sources, en)).toBe('Resize preset missing')
  })
})
