// Values computed from the app store: the records the selected workflow runs with (from the
// settings), and the list's summary (from the totals kept as entries change).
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
import type { FileEntry, ImageListState } from './state'

export interface ActiveRecords {
  activeWorkflow: WorkflowItemFile
  activeCompressionStep: WorkflowCompressionStepFile | undefined
  activeResizeStep: WorkflowResizeStepFile | undefined
  activeUploadStep: WorkflowUploadStepFile | undefined
  activePreset: CompressionPresetConfig
  activeResizePreset: ResizePresetConfig | undefined
  activeProvider: UploadProviderConfigFile | undefined
  requiresUpload: boolean
  workflowReady: boolean
}

export interface ListSummary {
  hasFiles: boolean
  allDone: boolean
  doneCount: number
  errorCount: number
  /** Among the done ones. */
  overLimitCount: number
  uploadDoneCount: number
  uploadErrorCount: number
  totalOriginalSize: number
  /** Source sizes of the images that are done: what `totalCompressedSize` compares with. */
  doneOriginalSize: number
  totalCompressedSize: number
  /** Over the images that are done only: failed and unfinished ones saved nothing yet. */
  savingsRatio: number
  activeBatchTotalCount: number
  activeBatchCompletedCount: number
  /** Finished entries count whole, running ones by their own progress. */
  activeBatchProgressPercent: number
  /** The run's images started and not finished, and those not started yet. */
  activeBatchRunningCount: number
  activeBatchWaitingCount: number
}

const filled = (value: string) => value.trim() !== ''

/** What keeps a provider from uploading, first things first; null when every request has what it needs. */
export type ProviderGap = 'provider' | 'bucket' | 'accessKey' | 'secretKey' | 'endpoint'

export function providerGap(provider: UploadProviderConfigFile | undefined): ProviderGap | null {
  if (!provider) return 'provider'
  if (!filled(provider.bucket)) return 'bucket'
  if (!filled(provider.accessKeyId)) return 'accessKey'
  if (!filled(provider.secretAccessKey)) return 'secretKey'
  if (provider.type === 's3-compatible' && !filled(provider.endpoint)) return 'endpoint'
  return null
}

/** Uploads can start only with a provider that has what every request needs. */
export const providerReady = (provider: UploadProviderConfigFile | undefined) => providerGap(provider) === null

/** The first upload step of a workflow, which is the one that runs. */
export const uploadStepOf = (w: WorkflowItemFile) => w.steps.find((st): st is WorkflowUploadStepFile => st.type === 'upload')

export function deriveActive(s: SettingsState, ctx: ModelContext): ActiveRecords {
  const activeWorkflow =
    s.workflows.find((w) => w.id === s.selectedWorkflowId) ??
    s.workflows[0] ??
    defaultWorkflows(s.presets.length > 0 ? s.presets : builtInCompressionPresets(ctx), ctx)[0]!

  const activeCompressionStep = activeWorkflow.steps.find((st): st is WorkflowCompressionStepFile => st.type === 'compression')
  const activeResizeStep = activeWorkflow.steps.find((st): st is WorkflowResizeStepFile => st.type === 'resize')
  const activeUploadStep = uploadStepOf(activeWorkflow)

  const presetId = activeCompressionStep?.presetId ?? s.selectedPresetId
  const activePreset = s.presets.find((p) => p.id === presetId) ?? s.presets[0] ?? builtInCompressionPresets(ctx)[0]!
  const resizeId = activeResizeStep?.presetId ?? s.selectedResizePresetId
  const activeResizePreset = s.resizePresets.find((p) => p.id === resizeId) ?? s.resizePresets[0]
  const activeProvider = activeUploadStep ? s.providers.find((p) => p.id === activeUploadStep.providerId) : undefined
  const requiresUpload = activeUploadStep !== undefined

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
  }
}

export function summarizeList({ totals: t, activeBatch }: Pick<ImageListState, 'totals' | 'activeBatch'>): ListSummary {
  const batch = activeBatch.totals
  const activeBatchCompletedCount = batch.doneCount + batch.errorCount
  return {
    hasFiles: t.count > 0,
    allDone: t.count > 0 && t.doneCount + t.errorCount === t.count,
    doneCount: t.doneCount,
    errorCount: t.errorCount,
    overLimitCount: t.overLimitCount,
    uploadDoneCount: t.uploadDoneCount,
    uploadErrorCount: t.uploadErrorCount,
    totalOriginalSize: t.originalSize,
    doneOriginalSize: t.doneOriginalSize,
    totalCompressedSize: t.compressedSize,
    savingsRatio: t.doneOriginalSize === 0 ? 0 : 1 - t.compressedSize / t.doneOriginalSize,
    activeBatchTotalCount: batch.count,
    activeBatchCompletedCount,
    activeBatchProgressPercent: batch.count === 0 ? 0 : Math.min(100, Math.round((activeBatchCompletedCount * 100 + batch.runningProgress) / batch.count)),
    activeBatchRunningCount: batch.compressingCount,
    activeBatchWaitingCount: batch.count - activeBatchCompletedCount - batch.compressingCount,
  }
}

/** The position of the first image being compressed, in list order; -1 when none is. */
export function firstCompressingIndex(files: readonly FileEntry[]): number {
  return files.findIndex((f) => f.status === 'compressing')
}
