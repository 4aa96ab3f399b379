import { describe, expect, test } from 'vitest'
import type { Locale } from '../../src/i18n/locale'
import { freshDocument } from '../../src/settings-model/builtins'
import { enforceIntegrity } from '../../src/settings-model/integrity'
import { serializeDocument } from '../../src/settings-model/normalize'
import { createAppStore } from '../../src/store/appStore'
import { FakeBackend, testContext } from './helpers'

function setup(text: string | null = null) {
  const backend = new FakeBackend(text)
  const logs: string[] = []
  const applied: Locale[] = []
  const ctx = testContext()
  const store = createAppStore(
    {
      ...backend.deps(ctx),
      log: (m) => logs.push(m),
      applyLocale: (l) => applied.push(l),
    },
    'en-US',
  )
  return { backend, logs, applied, store, ctx }
}

describe('settings in the store', () => {
  test('initializeConfig loads once, applies the document and opens saving', async () => {
    const { backend, store, applied } = setup()
    backend.text = serializeDocument(freshDocument(testContext('zh-CN')))
    store.setState({ providerConnectionStatuses: { x: 'error' } })
    await Promise.all([store.getState().initializeConfig(), store.getState().initializeConfig()])
    expect(backend.calls).toEqual(['read_app_config'])
    const s = store.getState()
    expect([s.isConfigReady, s.isPersistenceReady, s.locale, applied]).toEqual([true, true, 'zh-CN', ['zh-CN']])
    expect(s.workflows.map((w) => w.id)).toEqual(['workflow-compress-only', 'workflow-compress-and-upload'])
    expect(s.providerConnectionStatuses).toEqual({})
  })

  test('edits before the first load are not saved; after it every edit is', async () => {
    const { backend, store } = setup()
    await store.getState().editSettings(() => ({ selectedPresetId: 'preset-webp-save-as' }))
    expect(backend.calls).toEqual([])
    await store.getState().initializeConfig()
    await store.getState().editSettings(() => ({ selectedPresetId: 'preset-avif-save-as' }))
    await store.getState().setLocale('zh-CN')
    const saved = JSON.parse(backend.text!)
    expect([saved.compression.selectedPresetId, saved.preferences.locale]).toEqual(['preset-avif-save-as', 'zh-CN'])
    expect(saved.compression.presets[0].name).toBe('基础 - 另存为')
  })

  test('a failed first load still marks the store ready', async () => {
    const { backend, store, logs } = setup()
    backend.failRead = 'permission denied'
    await store.getState().initializeConfig()
    expect([store.getState().isConfigReady, store.getState().isPersistenceReady, logs]).toEqual([true, true, ['Failed to read config file']])
  })

  test('reloadConfig picks up a workflow switched by a menu, and a failed reload keeps the store', async () => {
    const { backend, store, logs } = setup()
    await store.getState().initializeConfig()
    const doc = JSON.parse(backend.text!)
    backend.text = JSON.stringify({ ...doc, workflows: { ...doc.workflows, selectedWorkflowId: 'workflow-compress-and-upload' } }, null, 2)
    await store.getState().reloadConfig()
    expect(store.getState().selectedWorkflowId).toBe('workflow-compress-and-upload')
    backend.text = '{broken'
    await store.getState().reloadConfig()
    expect(store.getState().selectedWorkflowId).toBe('workflow-compress-and-upload')
    expect(logs).toEqual(['Failed to read config file', 'Failed to reload config'])
  })

  test('addImages skips listed paths, lists a path given twice once and appends pending entries', async () => {
    const backend = new FakeBackend()
    backend.handlers.load_images = ({ paths }) =>
      (paths as string[]).map((path, i) => ({ id: `id-${path}-${i}`, path, name: path, format: 'png', original_size: 1, width: 1, height: 1, thumbnail: '' }))
    const withImages = createAppStore(backend.deps(), 'en-US')
    await withImages.getState().addImages(['/a.png'])
    const added = await withImages.getState().addImages(['/a.png', '/b.png', '/b.png'])
    expect(backend.sent[1]).toEqual({ command: 'load_images', args: { paths: ['/b.png', '/b.png'] } })
    expect(added.map((f) => [f.path, f.status, f.uploadStatus])).toEqual([['/b.png', 'pending', 'idle']])
    expect(withImages.getState().files.map((f) => f.path)).toEqual(['/a.png', '/b.png'])
    expect(await withImages.getState().addImages(['/a.png'])).toEqual([])
    withImages.getState().clearAll()
    expect(withImages.getState().files).toEqual([])
  })
})

describe('unusable files', () => {
  test('are kept apart with their reason, named once when offered again, forgotten once they load or on clear', async () => {
    const backend = new FakeBackend()
    const broken = new Map([['/fake.jpg', 'Not a JPEG file: starts with 0x68 0x69'], ['/empty.png', 'The file is empty']])
    backend.handlers.load_images = ({ paths }) =>
      (paths as string[]).map((path) => ({ id: `id-${path}`, path, name: path.slice(1), format: 'png', original_size: 1, width: 1, height: 1,
        thumbnail: '', error: broken.get(path) ?? null }))
    const store = createAppStore(backend.deps(), 'en-US')
    const rejected = () => store.getState().rejectedFiles.map((r) => [r.name, r.reason])
    const added = await store.getState().addImages(['/fake.jpg', '/good.png', '/empty.png'])
    expect(added.map((f) => [f.path, 'error' in f])).toEqual([['/good.png', false]])
    expect(store.getState().files.map((f) => f.path)).toEqual(['/good.png'])
    expect(rejected()).toEqual([['fake.jpg', 'Not a JPEG file: starts with 0x68 0x69'], ['empty.png', 'The file is empty']])

    broken.delete('/empty.png')
    await store.getState().addImages(['/fake.jpg', '/empty.png'])
    expect([store.getState().files.length, rejected()]).toEqual([2, [['fake.jpg', 'Not a JPEG file: starts with 0x68 0x69']]])
    store.getState().dismissRejectedFiles()
    expect(rejected()).toEqual([])
    await store.getState().addImages(['/fake.jpg'])
    store.getState().clearAll()
    expect([store.getState().files, rejected()]).toEqual([[], []])
  })
})

describe('integrity pass', () => {
  const ctx = testContext()
  const doc = freshDocument(ctx)
  const base = {
    presets: doc.compression.presets, selectedPresetId: 'preset-basic-save-as',
    resizePresets: doc.resize.presets, selectedResizePresetId: 'resize-long-edge-1600',
    providers: [], selectedProviderId: '', workflows: doc.workflows.items, selectedWorkflowId: 'workflow-compress-only',
  }

  test('empty lists get their built-in records back and selections point at something', () => {
    const fixed = enforceIntegrity({ ...base, presets: [], resizePresets: [{ ...doc.resize.presets[0]!, id: 'resize-disabled' }], workflows: [], selectedWorkflowId: 'gone', selectedProviderId: 'gone' }, ctx)
    expect(fixed.presets.map((p) => p.id)).toEqual(doc.compression.presets.map((p) => p.id))
    expect(fixed.resizePresets.map((p) => p.id)).toEqual(doc.resize.presets.map((p) => p.id))
    expect([fixed.selectedWorkflowId, fixed.selectedProviderId]).toEqual(['workflow-compress-only', ''])
  })

  test('steps lose references to deleted records', () => {
    const workflow = {
      id: 'w', name: 'W', builtIn: false, nameCustomized: true,
      steps: [
        { id: 'u', type: 'upload' as const, providerId: 'deleted', pathTemplate: 'x', filenameStrategy: 'original' as const },
        { id: 'c', type: 'compression' as const, presetId: 'deleted' },
        { id: 'r', type: 'resize' as const, presetId: 'deleted' },
      ],
    }
    const fixed = enforceIntegrity({ ...base, selectedPresetId: 'preset-avif-save-as', workflows: [workflow] }, ctx)
    expect(fixed.workflows[0]!.steps).toEqual([
      { id: 'c', type: 'compression', presetId: 'preset-avif-save-as' },
      { id: 'u', type: 'upload', providerId: '', pathTemplate: 'x', filenameStrategy: 'original' },
    ])
  })
})
