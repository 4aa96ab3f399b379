import { describe, expect, test } from 'vitest'
import { freshDocument } from '../../src/settings-model/builtins'
import { normalizeDocument } from '../../src/settings-model/normalize'
import type { UploadProviderConfigFile } from '../../src/settings-model/types'
import { deriveImages, type DerivedInputs } from '../../src/store/derived'
import { pendingEntry, type FileEntry } from '../../src/store/fileEntry'
import { testContext } from './helpers'

const ctx = testContext()
const doc = freshDocument(ctx)
const base: DerivedInputs = {
  files: [], activeBatchIds: [],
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

describe('derived values', () => {
  test('savings count every original size and only finished outputs', () => {
    const d = deriveImages({ ...base, files: [entry('a', 1000, { status: 'done', compressedSize: 400 }), entry('b', 1000, { status: 'error' })] }, ctx)
    expect(d.savingsRatio).toBeCloseTo(0.8)
    expect([d.totalOriginalSize, d.totalCompressedSize, d.doneCount, d.errorCount, d.allDone]).toEqual([2000, 400, 1, 1, true])
    expect(deriveImages(base, ctx).savingsRatio).toBe(0)
  })

  test('batch progress counts finished entries of the active batch only', () => {
    const files = [entry('a', 1, { status: 'done' }), entry('b', 1, { status: 'compressing' }), entry('c', 1, { status: 'error' }), entry('d', 1, { status: 'done' })]
    const d = deriveImages({ ...base, files, activeBatchIds: ['a', 'b', 'c'] }, ctx)
    expect([d.activeBatchTotalCount, d.activeBatchCompletedCount, d.activeBatchProgressPercent, d.allDone]).toEqual([3, 2, 67, false])
    expect(deriveImages({ ...base, files }, ctx).activeBatchProgressPercent).toBe(0)
  })

  test.each([
    ['aws-s3 with bucket and keys, no endpoint', { type: 'aws-s3', bucket: 'b', accessKeyId: 'k', secretAccessKey: 's' }, true],
    ['s3-compatible without endpoint', { type: 's3-compatible', bucket: 'b', accessKeyId: 'k', secretAccessKey: 's' }, false],
    ['s3-compatible with endpoint', { type: 's3-compatible', bucket: 'b', accessKeyId: 'k', secretAccessKey: 's', endpoint: 'http://127.0.0.1:9000' }, true],
    ['cloudflare-r2 without account id', { type: 'cloudflare-r2', bucket: 'b', accessKeyId: 'k', secretAccessKey: 's' }, true],
    ['missing secret', { type: 'aws-s3', bucket: 'b', accessKeyId: 'k' }, false],
  ] as const)('upload readiness: %s', (_label, fields, ready) => {
    const uploadWorkflow = doc.workflows.items[1]!
    const workflows = [{ ...uploadWorkflow, steps: uploadWorkflow.steps.map((s) => (s.type === 'upload' ? { ...s, providerId: 'up' } : s)) }]
    const d = deriveImages({ ...base, providers: [provider(fields)], workflows, selectedWorkflowId: uploadWorkflow.id }, ctx)
    expect([d.requiresUpload, d.workflowReady]).toEqual([true, ready])
  })

  test('an upload step without a provider is not ready; a workflow without upload always is', () => {
    expect(deriveImages({ ...base, selectedWorkflowId: 'workflow-compress-and-upload' }, ctx).workflowReady).toBe(false)
    expect(deriveImages(base, ctx).workflowReady).toBe(true)
  })

  test('active records fall back to the first, then to the built-in ones', () => {
    const none = deriveImages({ ...base, workflows: [], selectedWorkflowId: '', presets: [] }, ctx)
    expect([none.activeWorkflow.id, none.activePreset.id]).toEqual(['workflow-compress-only', 'preset-basic-save-as'])
    const d = deriveImages({ ...base, selectedWorkflowId: 'gone', selectedResizePresetId: 'resize-width-1200' }, ctx)
    expect([d.activeWorkflow.id, d.activePreset.id, d.activeResizePreset?.id, d.activeResizeStep]).toEqual(['workflow-compress-only', 'preset-basic-save-as', 'resize-width-1200', undefined])
  })
})
