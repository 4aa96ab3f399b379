import { describe, expect, test } from 'vitest'
import { freshDocument } from '../../src/settings-model/builtins'
import { normalizeDocument, serializeDocument } from '../../src/settings-model/normalize'
import type { AppConfigFile } from '../../src/settings-model/types'
import { testContext } from './helpers'

const ctx = testContext()
const normalize = (raw: unknown) => normalizeDocument(raw, testContext())
const withPreset = (preset: Record<string, unknown>) => normalize({ compression: { presets: [{ id: 'p', name: 'P', ...preset }] } }).compression.presets[0]!
const withResize = (preset: Record<string, unknown>) => normalize({ resize: { presets: [{ id: 'r', name: 'R', ...preset }] } }).resize.presets[0]!
const withProvider = (provider: Record<string, unknown>) => normalize({ upload: { providers: [{ id: 'u', ...provider }] } }).upload.providers[0]!
const workflowOf = (doc: AppConfigFile, id = 'w') => doc.workflows.items.find((w) => w.id === id)!

describe('compression presets', () => {
  test.each([
    [{ quality: 150 }, 'quality', 100],
    [{ quality: '80' }, 'quality', 75],
    [{ quality: 0 }, 'quality', 1],
    [{ quality: 49.6 }, 'quality', 50],
    [{ filenameSuffix: '   ' }, 'filenameSuffix', '_compressed'],
    [{ filenameSuffix: ' _small ' }, 'filenameSuffix', '_small'],
    [{ output_mode: 'OVERWRITE' }, 'output_mode', 'save-as'],
    [{ output_mode: 'overwrite' }, 'output_mode', 'overwrite'],
    [{ filenameStrategy: 'bogus' }, 'filenameStrategy', 'original'],
    [{ filenameStrategy: 'random-only' }, 'filenameStrategy', 'random-only'],
    [{ output_format: 'gif' }, 'output_format', 'gif'],
    [{ output_format: 42 }, 'output_format', 'original'],
    [{ output_dir: '  /home/me/out ' }, 'output_dir', '/home/me/out'],
    [{ builtIn: 'true' }, 'builtIn', false],
    [{ id: '   ' }, 'id', 'preset-1700000000000-000000'],
    [{}, 'maxSize', null],
    [{ maxSize: 150000 }, 'maxSize', 150000],
    [{ maxSize: 1499.6 }, 'maxSize', 1500],
    [{ maxSize: 0 }, 'maxSize', null],
    [{ maxSize: '150k' }, 'maxSize', null],
    [{}, 'minQuality', 30],
    [{ minQuality: 0 }, 'minQuality', 1],
    [{ minQuality: 200 }, 'minQuality', 100],
    [{ allowSmallerDimensions: 'yes' }, 'allowSmallerDimensions', false],
    [{ allowSmallerDimensions: true }, 'allowSmallerDimensions', true],
  ])('%j gives %s = %j', (preset, member, expected) => {
    expect(withPreset(preset)[member as keyof ReturnType<typeof withPreset>]).toEqual(expected)
  })

  test('names: blank names get their position, built-in names follow the document language unless customised', () => {
    const doc = normalize({
      preferences: { locale: 'zh-CN' },
      compression: {
        presets: [
          'not an object',
          { id: 'a', name: '  ' },
          { id: 'preset-webp-save-as', name: 'WebP - Save as', builtIn: true },
          { id: 'preset-avif-save-as', name: 'My AVIF', builtIn: true, nameCustomized: true },
        ],
      },
    })
    expect(doc.compression.presets.map((p) => p.name)).toEqual(['预设 2', 'WebP - 另存为', 'My AVIF'])
  })

  test('a section without a valid preset gets the built-in ones; a selection naming nothing picks the first', () => {
    expect(normalize({ compression: { presets: [1, null] } }).compression).toEqual(freshDocument(ctx).compression)
    const doc = normalize({ compression: { selectedPresetId: 'gone', presets: [{ id: 'x' }, { id: 'y' }] } })
    expect(doc.compression.selectedPresetId).toBe('x')
  })
})

describe('resize presets', () => {
  test.each([
    [{ mode: 'scale', value: 2 }, 'scale', 0.99],
    [{ mode: 'scale' }, 'scale', 0.99],
    [{ mode: 'scale', value: 0.001 }, 'scale', 0.01],
    [{ mode: 'width', value: 0 }, 'width', 1],
    [{ mode: 'height', value: 1200.4 }, 'height', 1200],
    [{ mode: 'diagonal' }, 'long-edge', 1600],
  ])('%j becomes %s %d', (preset, mode, value) => {
    expect(withResize(preset)).toMatchObject({ mode, value })
  })

  test('the reserved "resize-disabled" id is never kept; nothing left restores the built-in ones', () => {
    const doc = normalize({ resize: { selectedPresetId: 'resize-disabled', presets: [{ id: 'resize-disabled', mode: 'width', value: 10 }] } })
    expect(doc.resize).toEqual(freshDocument(ctx).resize)
  })
})

describe('providers', () => {
  test('unknown type without region or path style becomes AWS S3 with its defaults', () => {
    expect(withProvider({ type: 'ftp', name: ' Mine ' })).toMatchObject({
      name: 'Mine', type: 'aws-s3', preset: 'aws-s3', region: 'us-east-1', forcePathStyle: false,
    })
  })

  test.each([
    [{ type: 's3-compatible', preset: 'minio' }, { type: 's3-compatible', preset: 'minio', region: 'us-east-1', forcePathStyle: true }],
    [{ type: 'cloudflare-r2' }, { preset: 'cloudflare-r2', region: 'auto', forcePathStyle: true }],
    [{ type: 's3-compatible', preset: 'dropbox' }, { preset: 's3-compatible' }],
    [{ type: 'aws-s3', forcePathStyle: true, region: ' eu-west-1 ' }, { forcePathStyle: true, region: 'eu-west-1' }],
    [{ bucket: ' b ', secretAccessKey: 5, name: '' }, { bucket: 'b', secretAccessKey: '', name: 'Provider 1' }],
  ])('%j', (provider, expected) => {
    expect(withProvider(provider)).toMatchObject(expected)
  })

  test('the selection falls back to the first provider, or none', () => {
    expect(normalize({ upload: { selectedProviderId: 'gone', providers: [{ id: 'a' }] } }).upload.selectedProviderId).toBe('a')
    expect(normalize({ upload: 'nope' }).upload).toEqual({ providers: [], selectedProviderId: '' })
  })
})

describe('workflows', () => {
  const base = {
    compression: { selectedPresetId: 'p2', presets: [{ id: 'p1' }, { id: 'p2' }] },
    resize: { selectedPresetId: 'r1', presets: [{ id: 'r1', mode: 'width', value: 800 }] },
    upload: { providers: [{ id: 'u1' }] },
  }
  const steps = (doc: AppConfigFile, id = 'w') => workflowOf(doc, id).steps.map(({ id: _id, ...rest }) => rest)

  test('a steps list holding only an upload step gets a compression step for the selected preset before it', () => {
    const doc = normalize({ ...base, workflows: { items: [{ id: 'w', steps: [{ id: 's', type: 'upload', providerId: 'u1', pathTemplate: ' ' }] }] } })
    expect(steps(doc)).toEqual([
      { type: 'compression', presetId: 'p2' },
      { type: 'upload', providerId: 'u1', pathTemplate: '{yyyy}/{mm}/{dd}', filenameStrategy: 'original' },
    ])
  })

  test('steps are read by type, repaired, de-duplicated and put in order', () => {
    const doc = normalize({
      ...base,
      workflows: {
        items: [{
          id: 'w',
          steps: [
            { id: 'a', type: 'upload', providerId: 'gone', filenameStrategy: 'random' },
            { id: 'b', type: 'mystery', presetId: 'p1' },
            { id: 'c', type: 'compression', presetId: 'p2' },
            { id: 'd', type: 'resize', presetId: 'r1' },
            { id: 'e', type: 'upload', providerId: 'u1' },
          ],
        }],
      },
    })
    expect(workflowOf(doc).steps).toEqual([
      { id: 'd', type: 'resize', presetId: 'r1' },
      { id: 'b', type: 'compression', presetId: 'p1' },
      { id: 'a', type: 'upload', providerId: '', pathTemplate: '{yyyy}/{mm}/{dd}', filenameStrategy: 'random' },
    ])
  })

  test('a resize step naming a missing preset is dropped; a compression step naming one takes the selected', () => {
    const doc = normalize({ ...base, workflows: { items: [{ id: 'w', steps: [{ type: 'resize', presetId: 'gone' }, { type: 'compression', presetId: 'gone' }] }] } })
    expect(steps(doc)).toEqual([{ type: 'compression', presetId: 'p2' }])
  })

  test.each([
    [{ mode: 'compress-and-upload' }, [{ type: 'compression', presetId: 'p2' }, { type: 'upload', providerId: '', pathTemplate: '{yyyy}/{mm}/{dd}', filenameStrategy: 'original' }]],
    [{ uploadEnabled: true, providerId: 'u1', pathTemplate: 'img/{yyyy}', filenameStrategy: 'suffix', compressionPresetId: 'p1', resizePresetId: 'r1' },
      [{ type: 'resize', presetId: 'r1' }, { type: 'compression', presetId: 'p1' }, { type: 'upload', providerId: 'u1', pathTemplate: 'img/{yyyy}', filenameStrategy: 'suffix' }]],
    [{ uploadEnabled: 'yes', compressionPresetId: 'gone', resizePresetId: 'gone' }, [{ type: 'compression', presetId: 'p2' }]],
  ])('old-shape workflow %j is upgraded', (old, expected) => {
    expect(steps(normalize({ ...base, workflows: { items: [{ id: 'w', name: 'Old', ...old }] } }))).toEqual(expected)
  })

  test('resize steps that carried their own settings become presets the steps then use', () => {
    const raw = {
      ...base,
      workflows: { items: [{ id: 'w', steps: [{ id: 's1', type: 'resize', mode: 'scale', value: 0.25 }, { id: 's2', type: 'resize', mode: 'height', value: 720 }, { type: 'compression' }] }] },
    }
    const doc = normalize(raw)
    expect(doc.resize.presets.slice(1)).toEqual([
      { id: 'migrated-s1', name: 'Migrated resize 1-1', mode: 'scale', value: 0.25, builtIn: false, nameCustomized: false },
      { id: 'migrated-s2', name: 'Migrated resize 1-2', mode: 'height', value: 720, builtIn: false, nameCustomized: false },
    ])
    expect(workflowOf(doc).steps[0]).toEqual({ id: 's1', type: 'resize', presetId: 'migrated-s1' })
    expect(normalize(JSON.parse(serializeDocument(doc)))).toEqual(doc)
  })

  test('every valid workflow is kept; the built-in ones return only when none is left', () => {
    const doc = normalize({ ...base, workflows: { selectedWorkflowId: 'mine', items: [{ id: 'mine', name: 'Mine', steps: [] }, { id: 'two', steps: [] }, 7] } })
    expect(doc.workflows.items.map((w) => [w.id, w.name])).toEqual([['mine', 'Mine'], ['two', 'Workflow 2']])
    expect(doc.workflows.selectedWorkflowId).toBe('mine')
    const empty = normalize({ ...base, workflows: { selectedWorkflowId: 'mine', items: [] } })
    expect(empty.workflows.items.map((w) => w.id)).toEqual(['workflow-compress-only', 'workflow-compress-and-upload'])
    expect(empty.workflows.selectedWorkflowId).toBe('workflow-compress-only')
  })
})

describe('document', () => {
  test.each([[null], [[1, 2]], ['text'], [42]])('%j is replaced by a fresh document', (raw) => {
    const doc = normalize(raw)
    expect({ ...doc, workflows: null }).toEqual({ ...freshDocument(ctx), workflows: null })
    expect(doc.workflows.items.map((w) => w.id)).toEqual(['workflow-compress-only', 'workflow-compress-and-upload'])
  })

  test('the fresh document holds the built-in records', () => {
    const doc = freshDocument(testContext('zh-CN'))
    expect(doc.compression.presets.map((p) => [p.id, p.name, p.output_format, p.quality, p.output_mode])).toEqual([
      ['preset-basic-save-as', '基础 - 另存为', 'original', 75, 'save-as'],
      ['preset-webp-save-as', 'WebP - 另存为', 'webp', 75, 'save-as'],
      ['preset-smaller-save-as', '高压缩 - 另存为', 'original', 60, 'save-as'],
      ['preset-avif-save-as', 'AVIF - 另存为', 'avif', 50, 'save-as'],
      ['preset-basic-overwrite', '基础 - 覆盖原文件', 'original', 75, 'overwrite'],
    ])
    expect(doc.resize.presets.map((p) => [p.id, p.mode, p.value])).toEqual([
      ['resize-long-edge-1600', 'long-edge', 1600], ['resize-long-edge-2048', 'long-edge', 2048],
      ['resize-width-1200', 'width', 1200], ['resize-scale-50', 'scale', 0.5],
    ])
    expect(doc.workflows.items.map((w) => [w.name, w.steps.map((s) => (s.type === 'upload' ? s.type : `${s.type}:${s.presetId}`))])).toEqual([
      ['只压缩', ['compression:preset-basic-save-as']],
      ['压缩并上传', ['compression:preset-webp-save-as', 'upload']],
    ])
    expect(doc.preferences.locale).toBe('zh-CN')
    expect(doc.lastRun).toBeNull()
  })

  test('members are written in order, with two-space indentation and version 6', () => {
    const text = serializeDocument(normalize({ version: 2, lastRun: null, preferences: { locale: 'fr' }, upload: {} }))
    expect(Object.keys(JSON.parse(text))).toEqual(['version', 'compression', 'resize', 'upload', 'workflows', 'preferences', 'lastRun'])
    expect(Object.keys(JSON.parse(text).upload)).toEqual(['providers', 'selectedProviderId'])
    expect(text).toMatch(/^\{\n {2}"version": 6,\n/)
    expect(JSON.parse(text).preferences.locale).toBe('en-US')
  })

  test.each([
    [{ outputDir: '/out', successCount: 1, failedCount: 0 }, null],
    [{ outputDir: '  ', completedAt: 'now' }, null],
    [{ outputDir: '/out', completedAt: '2026-01-01T00:00:00Z', successCount: 2.6, failedCount: -3 },
      { outputDir: '/out', completedAt: '2026-01-01T00:00:00Z', successCount: 3, failedCount: 0 }],
    [{ outputDir: '/out', completedAt: 'x', successCount: '4' }, { outputDir: '/out', completedAt: 'x', successCount: 0, failedCount: 0 }],
  ])('last run %j reads as %j', (lastRun, expected) => {
    expect(normalize({ lastRun }).lastRun).toEqual(expected)
  })

  test('a normalised document normalises to the same text', () => {
    const messy = normalize({
      compression: { presets: [{ name: 'x', quality: 300 }, { id: 'preset-basic-save-as', builtIn: true }] },
      resize: { presets: [{ mode: 'scale', value: 5 }] },
      upload: { providers: [{ type: 'cloudflare-r2', bucket: ' b ' }] },
      workflows: { items: [{ name: 'old', mode: 'compress-and-upload' }, { steps: [{ type: 'resize', mode: 'width', value: 100 }] }] },
      lastRun: { outputDir: '/o', completedAt: 't', successCount: 1, failedCount: 1 },
    })
    const text = serializeDocument(messy)
    expect(serializeDocument(normalize(JSON.parse(text)))).toBe(text)
  })
})
