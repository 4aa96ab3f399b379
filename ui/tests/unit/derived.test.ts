import { describe, expect, test } from 'vitest'
import { freshDocument } from '../../src/settings-model/builtins'
import { normalizeDocument } from '../../src/settings-model/normalize'
import type { UploadProviderConfigFile } from '../../src/settings-model/types'
import { deriveActive, firstCompressingIndex, providerGap, summarizeList } from '../../src/store/derived'
import { pendingEntry, withCompressProgress, withUploadProgress } from '../../src/store/fileEntry'
import { appended, changed, emptyList, totalsOf, withBatch } from '../../src/store/imageList'
import type { FileEntry, ImageListState } from '../../src/store/state'
import { sizeLimitNote } from '../../src/views/main/sizeLimitNote'
import type { SettingsState } from '../../src/settings-model/types'
import { testContext } from './helpers'

const ctx = testContext()
const doc = freshDocument(ctx)
const base: SettingsState = {
  presets: doc.compression.presets, selectedPresetId: doc.compression.selectedPresetId,
  resizePresets: doc.resize.presets, selectedResizePresetId: doc.resize.selectedPresetId,
  providers: [], selectedProviderId: '',
  workflows: doc.workflows.items, selectedWorkflowId: doc.workflows.selectedWorkflowId,
}

const entry = (id: string, size: number, extra: Partial<FileEntry> = {}): FileEntry => ({
  ...pendingEntry({ id, path: `/${id}`, name: id, format: 'png', original_size: size, width: 1, height: 1, thumbnail: '' }),
  ...extra,
})

const provider = (fields: Partial<UploadProviderConfigFile>) =>
  ({ ...normalizeDocument({ upload: { providers: [{ id: 'up' }] } }, ctx).upload.providers[0]!, ...fields })

const listOf = (files: FileEntry[], batch: string[] = []): ImageListState => {
  const list = { ...emptyList(), ...appended(emptyList(), files) }
  return { ...list, ...withBatch(files.filter((f) => batch.includes(f.id))) }
}

describe('list summary', () => {
  test.each([
    ['a failed image saved nothing', [entry('a', 1000, { status: 'done', compressedSize: 400 }), entry('b', 1000, { status: 'error' })], 0.6],
    ['midway, only finished images count', [entry('a', 1000, { status: 'done', compressedSize: 400 }), entry('b', 9000, { status: 'compressing' }), entry('c', 500)], 0.6],
    ['a grown output', [entry('a', 1000, { status: 'done', compressedSize: 1100 }), entry('b', 1000, { status: 'error' })], -0.1],
    ['nothing done', [entry('a', 1000, { status: 'error' })], 0],
  ])('the saving is over the images that are done: %s', (_label, files, ratio) => {
    expect(summarizeList(listOf(files)).savingsRatio).toBeCloseTo(ratio)
  })

  test('totals count every original size and the outputs of done entries', () => {
    const d = summarizeList(listOf([entry('a', 1000, { status: 'done', compressedSize: 400 }), entry('b', 1000, { status: 'error' })]))
    expect([d.totalOriginalSize, d.totalCompressedSize, d.doneCount, d.errorCount, d.allDone]).toEqual([2000, 400, 1, 1, true])
  })

  test('batch progress counts the entries of the active batch only, finished ones whole and running ones by their progress, and says what runs and waits', () => {
    const files = [entry('a', 1, { status: 'done' }), entry('b', 1, { status: 'compressing' }), entry('c', 1, { status: 'error' }), entry('d', 1, { status: 'done' }), entry('e', 1), entry('f', 1, { status: 'compressing' })]
    const d = summarizeList(listOf(files, ['a', 'b', 'c', 'e']))
    expect([d.activeBatchTotalCount, d.activeBatchCompletedCount, d.activeBatchProgressPercent, d.allDone]).toEqual([4, 2, 50, false])
    expect([d.activeBatchRunningCount, d.activeBatchWaitingCount]).toEqual([1, 1])
    const running = [entry('a', 1, { status: 'done' }), entry('b', 1, { status: 'compressing', compressionProgress: 50 }), entry('c', 1, { status: 'compressing', compressionProgress: 36 })]
    expect(summarizeList(listOf(running, ['a', 'b', 'c'])).activeBatchProgressPercent).toBe(62)
    expect(summarizeList(listOf(files)).activeBatchProgressPercent).toBe(0)
  })

  test('midway, the compared sizes are those of the finished images only', () => {
    // The largest image started first and is still running: its source is not in the comparison.
    const d = summarizeList(listOf([entry('a', 1000, { status: 'done', compressedSize: 400 }), entry('b', 900000, { status: 'compressing' }), entry('c', 500)]))
    expect([d.doneOriginalSize, d.totalCompressedSize, d.totalOriginalSize]).toEqual([1000, 400, 901500])
  })

  test.each([
    ['none running', [entry('a', 1, { status: 'done' }), entry('b', 1)], -1],
    ['the first in list order, not the first started', [entry('a', 1, { status: 'done' }), entry('b', 1), entry('c', 1, { status: 'compressing' }), entry('d', 1, { status: 'compressing' })], 2],
  ])('the row a follower shows: %s', (_label, files, index) => {
    expect(firstCompressingIndex(files)).toBe(index)
  })

  test('totals kept event by event equal a recount, for the list and the batch', () => {
    const files = Array.from({ length: 40 }, (_, i) => entry(`f${i}`, 100 + i))
    const batchIds = files.filter((_, i) => i % 4 !== 0).map((f) => f.id)
    let list = listOf(files, batchIds)
    const ids = new Set(batchIds)
    // A fixed pseudo-random walk through every kind of event, including ids outside the batch.
    let seed = 7
    const next = (n: number) => (seed = (seed * 48271) % 2147483647) % n
    for (let round = 0; round < 30; round++) {
      const events = Array.from({ length: 1 + next(8) }, () => {
        const id = `f${next(42)}`
        const kind = next(5)
        if (kind === 4) return { upload: true, id, status: (['uploading', 'done', 'error'] as const)[next(3)], objectKey: 'k', publicUrl: 'u', error: null }
        return { upload: false, id, status: (['compressing', 'done', 'error', 'pending'] as const)[kind], progress: 36, compressed_size: next(300), ratio: 0.1, temp_path: '/o', error: null }
      })
      for (const e of events) {
        const step = e.upload
          ? changed(list, ids, [e], (f) => withUploadProgress(f, e as never))
          : changed(list, ids, [e], (f) => withCompressProgress(f, e as never))
        if (step) list = { ...list, ...step }
      }
      const batch = list.files.filter((f) => ids.has(f.id))
      expect([list.totals, list.activeBatch.totals]).toEqual([totalsOf(list.files), totalsOf(batch)])
    }
  })
})

describe('active records', () => {
  test.each([
    ['aws-s3 with bucket and keys, no endpoint', { type: 'aws-s3', bucket: 'b', accessKeyId: 'k', secretAccessKey: 's' }, null],
    ['s3-compatible without endpoint', { type: 's3-compatible', bucket: 'b', accessKeyId: 'k', secretAccessKey: 's' }, 'endpoint'],
    ['s3-compatible with endpoint', { type: 's3-compatible', bucket: 'b', accessKeyId: 'k', secretAccessKey: 's', endpoint: 'http://127.0.0.1:9000' }, null],
    ['cloudflare-r2 without account id', { type: 'cloudflare-r2', bucket: 'b', accessKeyId: 'k', secretAccessKey: 's' }, null],
    ['missing secret (never entered, or the keyring gave none back)', { type: 'aws-s3', bucket: 'b', accessKeyId: 'k' }, 'secretKey'],
    ['missing bucket, named before the keys', { type: 'aws-s3', accessKeyId: '', secretAccessKey: '' }, 'bucket'],
  ] as const)('upload readiness, and what is missing: %s', (_label, fields, gap) => {
    const uploadWorkflow = doc.workflows.items[1]!
    const workflows = [{ ...uploadWorkflow, steps: uploadWorkflow.steps.map((s) => (s.type === 'upload' ? { ...s, providerId: 'up' } : s)) }]
    const d = deriveActive({ ...base, providers: [provider(fields)], workflows, selectedWorkflowId: uploadWorkflow.id }, ctx)
    expect([d.requiresUpload, d.workflowReady, providerGap(d.activeProvider)]).toEqual([true, gap === null, gap])
  })

  test('an upload step without a provider is not ready; a workflow without upload always is', () => {
    expect(deriveActive({ ...base, selectedWorkflowId: 'workflow-compress-and-upload' }, ctx).workflowReady).toBe(false)
    expect(deriveActive(base, ctx).workflowReady).toBe(true)
  })

  test('active records fall back to the first, then to the built-in ones', () => {
    const none = deriveActive({ ...base, workflows: [], selectedWorkflowId: '', presets: [] }, ctx)
    expect([none.activeWorkflow.id, none.activePreset.id]).toEqual(['workflow-compress-only', 'preset-basic-save-as'])
    const d = deriveActive({ ...base, selectedWorkflowId: 'gone', selectedResizePresetId: 'resize-width-1200' }, ctx)
    expect([d.activeWorkflow.id, d.activePreset.id, d.activeResizePreset?.id, d.activeResizeStep]).toEqual(['workflow-compress-only', 'preset-basic-save-as', 'resize-width-1200', undefined])
  })
})

describe('rows under a size limit', () => {
  const outcome = (state: 'fits' | 'over' | 'kept', quality: number | null, shrunk?: [number, number]) =>
    ({ state, limit: 150_000, quality, width: shrunk?.[0] ?? null, height: shrunk?.[1] ?? null })
  test.each([
    [outcome('fits', 62), 140_000, 62, 'quality 62', false],
    [outcome('fits', 40, [1200, 800]), 149_500, 40, 'quality 40 · 1200×800', false],
    [outcome('kept', null), 90_000, undefined, 'kept: already under 150 KB', false],
    [outcome('over', 30), 212_400, 30, 'could not reach 150 KB: 212 KB at quality 30', true],
    [outcome('over', null), 1_500_000, undefined, 'could not reach 150 KB: 1.5 MB', true],
  ])('%j, %i bytes: the row says what the limit chose and counts an image over it apart', (size_limit, compressed_size, quality, text, over) => {
    const done = withCompressProgress(entry('a', 2_000_000), { id: 'a', status: 'done', compressed_size, ratio: 0.5, temp_path: '/o/a', size_limit }, 75)
    expect(done.outputQuality).toBe(quality)
    expect(sizeLimitNote(done, ctx.t)).toEqual({ text, over })
    const d = summarizeList(listOf([done, entry('b', 10, { status: 'done', compressedSize: 5 })]))
    expect([d.doneCount, d.overLimitCount]).toEqual([2, over ? 1 : 0])
  })

  test('without a limit the row keeps the run quality and says nothing more', () => {
    const done = withCompressProgress(entry('a', 1000), { id: 'a', status: 'done', compressed_size: 400, ratio: 0.6, temp_path: '/o/a' }, 75)
    expect([done.outputQuality, sizeLimitNote(done, ctx.t)]).toEqual([75, null])
  })
})
