// The shapes of the page's app store: its state, split by the slice that owns each part, and
// the operations each slice offers. Types only, so every store file can import it without
// importing another.
import type { Locale } from '../i18n/locale'
import type { ImageInfo, SizeLimitOutcome, UndoOutcome, UploadProviderConnectionResult } from '../ipc/records'
import type { LinkFormat, ProviderPreset, SettingsState, WorkflowItemFile } from '../settings-model/types'
import type { StoreApi } from 'zustand/vanilla'
import type { PresetChanges, ProviderChanges, ResizePresetChanges, UploadStepChanges } from './settingsEdits'

export type CompressionStatus = 'pending' | 'compressing' | 'done' | 'error'
export type UploadStatus = 'idle' | 'uploading' | 'done' | 'error'
export type SaveStatus = 'idle' | 'saved' | 'error'
export type ConnectionStatus = 'idle' | 'testing' | 'success' | 'error'

/** One image in the list: the intake record plus the page's own run state. */
export interface FileEntry extends ImageInfo {
  status: CompressionStatus
  compressionProgress?: number
  compressedSize?: number
  /** Fraction saved; negative when the output grew. */
  ratio?: number
  tempPath?: string
  savedPath?: string
  /** The quality setting the output was written with. */
  outputQuality?: number
  /** How the output met the run's size limit, when it had one. */
  sizeLimit?: SizeLimitOutcome
  /** Frames in the source when only its first was taken (an animation). */
  sourceFrames?: number
  /** The output is the JPEG source recompressed without loss. */
  losslessRecompression?: boolean
  error?: string
  uploadStatus: UploadStatus
  uploadedKey?: string
  uploadedUrl?: string
  uploadError?: string
  providerId?: string
}

/** A file that was offered but cannot be used, listed apart with the reason. */
export interface RejectedFile {
  path: string
  name: string
  reason: string
}

/** Counts and sizes over a set of entries, kept up to date as entries change. */
export interface ListTotals {
  count: number
  /** Started and not finished yet. */
  compressingCount: number
  doneCount: number
  errorCount: number
  /** Done, but the smallest output found is still over the size limit. */
  overLimitCount: number
  uploadDoneCount: number
  uploadErrorCount: number
  /** Source sizes of every entry, whatever its state. */
  originalSize: number
  /** Source sizes of the entries that are done: what `compressedSize` compares with. */
  doneOriginalSize: number
  compressedSize: number
  /** The percentages of the entries still compressing, added up: a batch's bar counts work under way. */
  runningProgress: number
}

/** The run's entries: those that were pending when it started. Empty between runs. */
export interface ActiveBatch {
  ids: ReadonlySet<string>
  totals: ListTotals
}

export interface ImageListState {
  /** In the order the images were added. */
  files: readonly FileEntry[]
  /** Position of each entry in `files`. */
  positions: ReadonlyMap<string, number>
  totals: ListTotals
  activeBatch: ActiveBatch
  /** Files offered to the list that cannot be used, until dismissed or the list is cleared. */
  rejectedFiles: readonly RejectedFile[]
}

/** What a finished (or running) run was: its results keep these whatever is selected later. */
export interface RunRecord {
  workflow: WorkflowItemFile
  /** The user stopped it; entries it never started are pending again. */
  stopped: boolean
  /** Compressed entries whose upload never started because the run was stopped (or the upload could not start). */
  notUploaded: number
}

/**
 * Where the run is, from the first press (or drop) to its end. `starting`: saving the settings,
 * asking for the folder or the confirmation; then compressing and uploading, each waiting for
 * the back end, `stopping` once Stop was asked for (the back end has not finished yet).
 */
export type RunPhase = { step: 'idle' } | { step: 'starting' } | { step: 'compressing' | 'uploading'; stopping: boolean }

export interface RunState {
  runPhase: RunPhase
  lastSaveStatus: SaveStatus
  /** The latest run, from the moment it started. */
  lastRun: RunRecord | null
  isUndoing: boolean
  /** What the latest Undo Last Run did, or why it could not; cleared when a run starts. */
  lastUndo: { outcome: UndoOutcome | null; error: string | null } | null
}

export interface ConfigState extends SettingsState {
  locale: Locale
  linkFormat: LinkFormat
  /** The first load of the settings document has finished. */
  isConfigReady: boolean
  /** Edits are saved only once this is set, so nothing made before the first load is written. */
  isPersistenceReady: boolean
  providerConnectionStatuses: Record<string, ConnectionStatus>
  providerConnectionMessages: Record<string, string>
}

export type AppState = ImageListState & RunState & ConfigState

export interface RunActions {
  addImages(paths: string[]): Promise<FileEntry[]>
  handleDroppedImages(paths: string[]): Promise<void>
  /** Runs on every pending entry; `outputDir` is used as it is when `skipFolderPrompt` is set. */
  runActiveWorkflow(outputDir?: string | null, skipFolderPrompt?: boolean): Promise<void>
  /** Asks the back end to stop the running batch: nothing new starts, started images finish. */
  stopRun(): Promise<void>
  /** Puts back what the newest run not yet undone changed (also one of an earlier session). */
  undoLastRun(): Promise<void>
  clearAll(): void
  dismissRejectedFiles(): void
  revealFileInFolder(id: string): Promise<void>
  copyUploadUrl(id: string): Promise<void>
  copyUploadMarkdown(id: string): Promise<void>
  copyUploadHtml(id: string): Promise<void>
  /**
   * Runs the active workflow on images from the clipboard and has the back end put their links
   * on the clipboard, in the chosen form, and say so in a notification; or say why not.
   */
  uploadClipboard(paths: string[]): Promise<void>
}

export interface ConfigActions {
  initializeConfig(): Promise<void>
  reloadConfig(): Promise<void>
  setLocale(locale: Locale): Promise<void>
  setLinkFormat(format: LinkFormat): Promise<void>
  /** Applies a settings edit, repairs references and saves; resolves when the save is done. */
  editSettings(edit: (current: SettingsState) => Partial<SettingsState>): Promise<void>
  saveConfig(): Promise<void>
}

export interface SettingsActions {
  createPreset(): string
  updatePreset(id: string, changes: PresetChanges): Promise<void>
  duplicatePreset(id: string): string
  deletePreset(id: string): Promise<void>
  chooseOutputDirectoryForPreset(id: string): Promise<void>
  clearPresetOutputDirectory(id: string): Promise<void>
  createResizePreset(): string
  updateResizePreset(id: string, changes: ResizePresetChanges): Promise<void>
  duplicateResizePreset(id: string): string
  deleteResizePreset(id: string): Promise<void>
  createProvider(preset: ProviderPreset): string
  updateProvider(id: string, changes: ProviderChanges): Promise<void>
  deleteProvider(id: string): Promise<void>
  selectProvider(id: string): Promise<void>
  testProviderConnection(id: string): Promise<UploadProviderConnectionResult | null>
  createWorkflow(): string
  updateWorkflowName(id: string, name: string): Promise<void>
  setWorkflowCompressionPreset(id: string, presetId: string): Promise<void>
  setWorkflowResizePreset(id: string, presetId: string): Promise<void>
  /** Returns the id of the workflow's resize step. */
  addResizeStepToWorkflow(id: string): string
  removeResizeStepFromWorkflow(id: string): Promise<void>
  /** Returns the id of the new upload step. */
  addUploadStepToWorkflow(id: string, providerId: string): string
  updateUploadStep(id: string, changes: UploadStepChanges): Promise<void>
  removeUploadStepFromWorkflow(id: string): Promise<void>
  deleteWorkflow(id: string): Promise<void>
  selectWorkflow(id: string): Promise<void>
}

export type AppActions = RunActions & ConfigActions & SettingsActions
export type AppStore = StoreApi<AppState & AppActions>
