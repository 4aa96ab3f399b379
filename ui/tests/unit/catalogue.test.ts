import { describe, expect, test } from 'vitest'
import { catalogues, createCatalogue, translatorFor } from '../../src/i18n/catalogue'
import {
  FILENAME_STRATEGIES,
  OUTPUT_FORMATS,
  OUTPUT_MODES,
  PROVIDER_TYPES,
  RESIZE_MODES,
} from '../../src/settings-model/types'
import { freshDocument } from '../../src/settings-model/builtins'
import { testContext } from './helpers'

type Tree = { [key: string]: string | Tree }

function flatten(tree: Tree, prefix = ''): Map<string, string> {
  const out = new Map<string, string>()
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k
    if (typeof v === 'string') out.set(key, v)
    else for (const [kk, vv] of flatten(v, key)) out.set(kk, vv)
  }
  return out
}

const params = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).filter((p) => !['yyyy', 'mm', 'dd'].includes(p!)).sort()

const en = flatten(catalogues['en-US'] as Tree)
const zh = flatten(catalogues['zh-CN'] as Tree)
const groupKeys = (group: string) => [...en.keys()].filter((k) => k.startsWith(`${group}.`)).map((k) => k.slice(group.length + 1)).sort()

describe('catalogue', () => {
  test('both locales have the same 377 keys and the same parameters per key', () => {
    expect(en.size).toBe(377)
    expect([...zh.keys()].sort()).toEqual([...en.keys()].sort())
    for (const [key, text] of en) expect({ key, params: params(zh.get(key)!) }).toEqual({ key, params: params(text) })
  })

  test('groups indexed by data-model values cover exactly those values', () => {
    const ids = (records: { id: string }[]) => records.map((r) => r.id).sort()
    const doc = freshDocument(testContext())
    expect(groupKeys('compression.format')).toEqual([...OUTPUT_FORMATS].sort())
    expect(groupKeys('compression.outputMode')).toEqual([...OUTPUT_MODES].sort())
    expect(groupKeys('workflows.filename')).toEqual([...FILENAME_STRATEGIES].sort())
    expect(groupKeys('workflows.providerTypes')).toEqual([...PROVIDER_TYPES].sort())
    expect(groupKeys('resize.value')).toEqual(RESIZE_MODES.filter((m) => m !== 'scale').sort())
    expect(groupKeys('compression.builtInPresets')).toEqual(ids(doc.compression.presets))
    expect(groupKeys('resize.builtInPresets')).toEqual(ids(doc.resize.presets))
    expect(groupKeys('workflows.builtIn')).toEqual(ids(doc.workflows.items))
    expect(groupKeys('theme')).toEqual(['dark', 'light'])
  })

  test('parameters are filled in, missing ones render as nothing, template tokens stay literal', () => {
    const instance = createCatalogue('en-US')
    const enT = translatorFor(instance, 'en-US')
    const zhT = translatorFor(instance, 'zh-CN')
    expect(enT('files.count', { count: 3 })).toBe('3 files')
    expect(zhT('files.count', { count: 3 })).toBe('3 个文件')
    expect(enT('updates.currentVersion')).toBe('Current version ')
    expect(enT('summary.partialResult', { ok: 2 })).toBe('2 ok,  failed')
    expect(enT('settings.workflows.pathTemplateDescription')).toBe('Supports {yyyy} / {mm} / {dd} placeholders for remote directories.')
    expect(zhT('settings.workflows.pathTemplatePlaceholder')).toBe('例如：{yyyy}/{mm}/{dd}')
    expect(enT('compression.duplicatedPresetName', { name: 'A & <b>' })).toBe('A & <b> Copy')
  })

  test('count texts agree with their number in both languages', () => {
    const instance = createCatalogue('en-US')
    const enT = translatorFor(instance, 'en-US')
    const zhT = translatorFor(instance, 'zh-CN')
    const cases: [string, number, string, string][] = [
      ['files.count', 1, '1 file', '1 个文件'],
      ['files.count', 0, '0 files', '0 个文件'],
      ['files.rejectedTitle', 1, '1 file could not be added', '1 个文件无法添加'],
      ['files.rejectedTitle', 2, '2 files could not be added', '2 个文件无法添加'],
      ['dialogs.confirmOverwriteDeleteMessage', 1, 'Overwrite 1 original file? The original is deleted: this cannot be undone.', '确定要覆盖 1 个原文件吗？原文件将被删除，此操作不可撤销。'],
      ['summary.undoLeft', 1, '1 file left as it was:', '1 个文件保持原样：'],
      ['announce.started', 1, 'Compressing 1 image', '正在压缩 1 张图片'],
      ['summary.uploadFailed', 1, '1 upload failed', '1 个上传失败'],
      ['summary.uploadFailed', 5, '5 uploads failed', '5 个上传失败'],
    ]
    for (const [key, count, english, chinese] of cases) {
      expect({ key, count, text: enT(key, { count }) }).toEqual({ key, count, text: english })
      expect({ key, count, text: zhT(key, { count }) }).toEqual({ key, count, text: chinese })
    }
  })

  test('a key missing from the current locale falls back to English', () => {
    const instance = createCatalogue('zh-CN')
    instance.addResource('en-US', 'translation', 'probe.onlyEnglish', 'only {what}')
    expect(translatorFor(instance)('probe.onlyEnglish', { what: 'here' })).toBe('only here')
  })
})
