import { describe, expect, test } from 'vitest'
import { freshDocument } from '../../src/settings-model/builtins'
import { normalizeDocument, serializeDocument } from '../../src/settings-model/normalize'
import {
  LEGACY_PRESETS_KEY,
  LEGACY_SELECTED_PRESET_KEY,
  createSaveChain,
  loadDocument,
  type PersistenceDeps,
} from '../../src/settings-model/persistence'
import { FakeConfigBackend, MemoryStorage, testContext } from './helpers'

function setup(text: string | null = null) {
  const backend = new FakeConfigBackend(text)
  const storage = new MemoryStorage()
  const logs: string[] = []
  const ctx = testContext()
  const deps: PersistenceDeps = { invoke: backend.invoke, storage, log: (m) => logs.push(m), context: () => ctx }
  return { backend, storage, logs, deps, ctx }
}

describe('load', () => {
  test('no file: a fresh document is written and the legacy keys are removed', async () => {
    const { backend, storage, deps } = setup()
    storage.setItem(LEGACY_PRESETS_KEY, 'not json')
    storage.setItem(LEGACY_SELECTED_PRESET_KEY, 'x')
    const { document } = await loadDocument(deps)
    expect(backend.writes).toEqual([serializeDocument(document)])
    expect(document.compression.presets[0]!.id).toBe('preset-basic-save-as')
    expect(storage.items.size).toBe(0)
  })

  test('no file but presets in local storage: they become the compression section', async () => {
    const { storage, deps } = setup()
    storage.setItem(LEGACY_PRESETS_KEY, JSON.stringify([{ id: 'old-1', name: 'Old', quality: 40 }, { id: 'old-2', name: 'Older' }]))
    storage.setItem(LEGACY_SELECTED_PRESET_KEY, 'old-2')
    const { document } = await loadDocument(deps)
    expect(document.compression.selectedPresetId).toBe('old-2')
    expect(document.compression.presets.map((p) => [p.id, p.quality])).toEqual([['old-1', 40], ['old-2', 75]])
    expect(document.workflows.items[0]!.steps).toMatchObject([{ type: 'compression', presetId: 'old-1' }])
  })

  test('a failed first write is logged and the page goes on with the fresh document', async () => {
    const { backend, storage, logs, deps } = setup()
    backend.failWrite = 'disk full'
    storage.setItem(LEGACY_PRESETS_KEY, '[]')
    const { document, readFailed } = await loadDocument(deps)
    expect([readFailed, logs, storage.items.size]).toEqual([false, ['Failed to create initial config file'], 0])
    expect(document.version).toBe(6)
  })

  test('a document differing from its normalised form only in indentation is written back once', async () => {
    const { backend, deps, ctx } = setup()
    backend.text = JSON.stringify(freshDocument(ctx))
    await loadDocument(deps)
    await loadDocument(deps)
    expect(backend.writes).toEqual([serializeDocument(normalizeDocument(JSON.parse(backend.text), ctx))])
  })

  test('an unreadable file is reported, left untouched, and a fresh document is used', async () => {
    const { backend, logs, deps } = setup('{"version": 6, "compression": ')
    const { document, readFailed } = await loadDocument(deps)
    expect([readFailed, logs, backend.writes]).toEqual([true, ['Failed to read config file'], []])
    expect(document.compression.presets).toHaveLength(5)
  })

  test('a readable document is kept even when its upgraded form cannot be written back', async () => {
    const { backend, logs, deps } = setup(JSON.stringify({ upload: { providers: [{ id: 'keep-me', bucket: 'b' }] } }))
    backend.failWrite = 'read-only file system'
    const { document, readFailed } = await loadDocument(deps)
    expect([readFailed, logs]).toEqual([false, ['Failed to read config file']])
    expect(document.upload.providers.map((p) => p.id)).toEqual(['keep-me'])
  })
})

describe('save chain', () => {
  test('saves run one after another, each re-reading the file and keeping its last run', async () => {
    const { backend, deps, ctx } = setup()
    const initial = freshDocument(ctx)
    backend.text = serializeDocument(initial)
    backend.writeDelayMs = 20
    // The back end records a finished run once the first save has written, before the second reads.
    const lastRun = { outputDir: '/out', completedAt: '2026-12-15T00:00:00Z', successCount: 3, failedCount: 1 }
    const invoke = deps.invoke
    deps.invoke = ((command: 'read_app_config' | 'write_app_config', args?: { content: string }) => {
      if (command === 'read_app_config' && backend.writes.length === 1) backend.text = JSON.stringify({ ...JSON.parse(backend.text!), lastRun }, null, 2)
      return command === 'read_app_config' ? invoke(command) : invoke(command, args!)
    }) as typeof invoke
    const chain = createSaveChain(deps)
    const named = (name: string) => ({ ...initial, upload: { ...initial.upload, providers: [{ ...(normalizeDocument({ upload: { providers: [{ id: 'p' }] } }, ctx).upload.providers[0]!), name }] } })

    const first = chain.save(named('first'))
    const second = chain.save(named('second'))
    await Promise.all([first, second])

    expect(backend.calls).toEqual(['read_app_config', 'write_app_config', 'read_app_config', 'write_app_config'])
    const final = JSON.parse(backend.text!)
    expect(final.upload.providers[0].name).toBe('second')
    expect(final.lastRun).toEqual(lastRun)
  })

  test('a failed save is logged and does not stop the next one', async () => {
    const { backend, logs, deps, ctx } = setup()
    backend.text = serializeDocument(freshDocument(ctx))
    const chain = createSaveChain(deps)
    backend.failWrite = 'no space'
    await chain.save(freshDocument(ctx))
    expect(logs).toEqual(['Failed to save app config'])
    backend.failWrite = null
    await chain.save({ ...freshDocument(ctx), preferences: { locale: 'zh-CN', linkFormat: 'url' } })
    expect(JSON.parse(backend.text!).preferences.locale).toBe('zh-CN')
  })
})
