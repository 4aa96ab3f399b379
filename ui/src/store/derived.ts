// Values computed from the image store; recomputed whenever their inputs change.
import { builtInCompressionPresets, defaultWorkflows } from '../settings-model/builtins'
import type { ModelContext } from '../settings-model/context'
import type {
  CompressionPresetConfig,
  ResizePresetConfig,
  SettingsState,
  UploadProviderConfigFile,
  WorkflowCompressionStepFile,
  WorkflowItemFile,
  WorkflowResizeStepFile,
  WorkflowUploadStepFile,
} from '../settings-model/types'
import type { FileEntry } from './fileEntry'

export interface DerivedInputs extends SettingsState {
  files: FileEntry[]
  activeBatchIds: string[]
}

export interface ImagesDerived {
  activeWorkflow: WorkflowItemFile
  activeCompressionStep: WorkflowCompressionStepFile | undefined
  activeResizeStep: WorkflowResizeStepFile | undefined
  activeUploadStep: WorkflowUploadStepFile | undefined
  activePreset: CompressionPresetConfig
  activeResizePreset: ResizePresetConfig | undefined
  activeProvider: UploadProviderConfigFile | undefined
  requiresUpload: boolean
  workflowReady: boolean
  hasFiles: boolean
  allDone: boolean
  doneCount: number
  errorCount: number
  uploadDoneCount: number
  uploadErrorCount: number
  totalOriginalSize: number
  totalCompressedSize: number
  savingsRatio: number
  activeBatchTotalCount: number
  activeBatchCompletedCount: number
  activeBatchProgressPercent: number
}

const filled = (value: string) => value.trim() !== ''

/** Uploads can start only with a provider that has what every request needs. */
export function providerReady(provider: UploadProviderConfigFile | undefined): boolean {
  if (!provider) return false
  const basics = filled(provider.bucket) && filled(provider.accessKeyId) && filled(provider.secretAccessKey)
  return basics && (provider.type !== 's3-compatible' || filled(provider.endpoint))
}

const isFinished = (f: FileEntry) => f.status === 'done' || f.status === 'error'

export function deriveImages(s: DerivedInputs, ctx: ModelContext): ImagesDerived {
  const activeWorkflow =
    s.workflows.find((w) => w.id === s.selectedWorkflowId) ??
    s.workflows[0] ??
    defaultWorkflows(s.presets.length > 0 ? s.presets : builtInCompressionPresets(ctx), ctx)[0]!

  const activeCompressionStep = activeWorkflow.steps.find((st): st is WorkflowCompressionStepFile => st.type === 'compression')
  const activeResizeStep = activeWorkflow.steps.find((st): st is WorkflowResizeStepFile => st.type === 'resize')
  const activeUploadStep = activeWorkflow.steps.find((st): st is WorkflowUploadStepFile => st.type === 'upload')

  const presetId = activeCompressionStep?.presetId ?? s.selectedPresetId
  const activePreset = s.presets.find((p) => p.id === presetId) ?? s.presets[0] ?? builtInCompressionPresets(ctx)[0]!
  const resizeId = activeResizeStep?.presetId ?? s.selectedResizePresetId
  const activeResizePreset = s.resizePresets.find((p) => p.id === resizeId) ?? s.resizePresets[0]
  const activeProvider = activeUploadStep ? s.providers.find((p) => p.id === activeUploadStep.providerId) : undefined

  const requiresUpload = activeUploadStep !== undefined
  const count = (pred: (f: FileEntry) => boolean) => s.files.reduce((n, f) => (pred(f) ? n + 1 : n), 0)

  const totalOriginalSize = s.files.reduce((sum, f) => sum + f.original_size, 0)
  const totalCompressedSize = s.files.reduce(
    (sum, f) => (f.status === 'done' && f.compressedSize !== undefined ? sum + f.compressedSize : sum),
    0,
  )
  const batch = new Set(s.activeBatchIds)
  const activeBatchTotalCount = s.activeBatchIds.length
  const activeBatchCompletedCount = count((f) => batch.has(f.id) && isFinished(f))

  return {
    activeWorkflow,
    activeCompressionStep,
    activeResizeStep,
    activeUploadStep,
    activePreset,
    activeResizePreset,
    activeProvider,
    requiresUpload,
    workflowReady: !requiresUpload || providerReady(activeProvider),
    hasFiles: s.files.length > 0,
    allDone: s.files.length > 0 && s.files.every(isFinished),
    doneCount: count((f) => f.status === 'done'),
    errorCount: count((f) => f.status === 'error'),
    uploadDoneCount: count((f) => f.uploadStatus === 'done'),
    uploadErrorCount: count((f) => f.uploadStatus === 'error'),
    totalOriginalSize,
    totalCompressedSize,
    savingsRatio: totalOriginalSize === 0 ? 0 : 1 - totalCompressedSize / totalOriginalSize,
    activeBatchTotalCount,
    activeBatchCompletedCount,
    activeBatchProgressPercent:
      activeBatchTotalCount === 0 ? 0 : Math.round((activeBatchCompletedCount / activeBatchTotalCount) * 100),
  }
}
