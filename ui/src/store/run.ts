// The main screen's operations on the image list: adding images, running the selected
// workflow on the pending ones (compression, then upload), stopping a run, clearing,
// revealing and copying.
import { errorText, type Invoke, type Listen } from '../ipc/client'
import { listenInBatches } from '../ipc/eventBatches'
import { compressProgressEvent, uploadProgressEvent, type CompressSettings, type ProgressPayload } from '../ipc/records'
import type { ModelContext } from '../settings-model/context'
import {
  DEFAULT_FILENAME_SUFFIX,
  type CompressionPresetConfig,
  type LastRunSummaryFile,
  type LinkFormat,
  type UploadProviderConfigFile,
  type WorkflowItemFile,
} from '../settings-model/types'
import { htmlImage, linkText, markdownImage } from './copyFormats'
import { folderOf, folderRequest, type Dialogs } from './dialogs'
import type { ActiveRecords } from './derived'
import { batchImageOf, pendingEntry, withCompressProgress, withUploadProgress, type CompressEvent, type UploadEvent } from './fileEntry'
import { appended, changed, emptyList, withBatch, withoutBatch } from './imageList'
import type { FileEntry, ImageListState, RejectedFile, RunActions, RunPhase, RunState } from './state'

/** What the batch job is told of a preset: its format and quality, and its size limit when it has one. */
export function compressSettingsOf(preset: CompressionPresetConfig): CompressSettings {
  const settings: CompressSettings = { output_format: preset.output_format, quality: preset.quality }
  if (preset.maxSize === null) return settings
  return { ...settings, max_size: preset.maxSize, min_quality: preset.minQuality, allow_smaller_dimensions: preset.allowSmallerDimensions }
}

export interface RunDeps {
  invoke: Invoke
  listen: Listen
  dialogs: Dialogs
  writeClipboard(text: string): Promise<void>
  context: () => ModelContext
  log: (message: string, error?: unknown) => void
  now: () => Date
}

/** What the run operations use of the rest of the store. */
export interface RunSlice {
  get(): ImageListState & RunState
  set(change: Partial<ImageListState & RunState>): void
  /** The records the selected workflow runs with, as the settings stand now. */
  active(): ActiveRecords
  saveConfig(): Promise<void>
  rememberOutputFolder(presetId: string, folder: string): void
  recordLastRun(summary: LastRunSummaryFile): void
  /** The form of links copied for the user. */
  linkFormat(): LinkFormat
}

export const UPLOAD_NOT_READY = 'Upload workflow is not fully configured'

/** What a run has done so far, for its summary and the saved `lastRun`. */
interface RunTally {
  savedPaths: string[]
  failed: number
  uploadFailed: boolean
  notUploaded: number
}

const IDLE: RunPhase = { step: 'idle' }

export function createRunActions(deps: RunDeps, slice: RunSlice): RunActions {
  const { get, set } = slice
  // The job the running phase works on, for Stop.
  let runningJob: string | null = null

  const busy = () => get().runPhase.step !== 'idle'
  const stopAsked = () => {
    const phase = get().runPhase
    return 'stopping' in phase && phase.stopping
  }

  /**
   * Subscribes before `action` and unsubscribes after it, so one run never sees another's
   * events; the events of one delivery are applied together.
   */
  async function withEvents<T, R>(event: string, apply: (payloads: T[]) => void, action: () => Promise<R>): Promise<R> {
    // The handler is in place once listen is called; the command need not wait for the shell's
    // answer, which comes before any of the command's events.
    const subscribed = listenInBatches<T>(deps.listen, event, apply).catch(() => null)
    // Without the subscription the rows keep their state; the command still runs.
    try {
      return await action()
    } finally {
      const subscription = await subscribed
      subscription?.flush()
      subscription?.unlisten()
    }
  }

  /**
   * The remembered folder when it still exists, else the user's choice (remembered), the chooser
   * opening in the first image's folder; null when cancelled.
   */
  async function resolveOutputFolder(preset: CompressionPresetConfig, firstSource: string): Promise<string | null> {
    const remembered = preset.output_dir.trim()
    if (remembered && (await deps.dialogs.fileExists(remembered).catch(() => false))) return remembered
    const chosen = await deps.dialogs.chooseDirectory(folderRequest(deps.context().t, folderOf(firstSource)))
    if (!chosen) return null
    slice.rememberOutputFolder(preset.id, chosen)
    return chosen
  }

  /** Saves the settings and settles the folder or the overwrite confirmation; null when the user backed out. */
  async function prepare(preset: CompressionPresetConfig, pending: readonly FileEntry[], outputDir: string | null, skipFolderPrompt: boolean) {
    await slice.saveConfig()
    if (preset.output_mode === 'save-as') {
      const folder = skipFolderPrompt ? outputDir : await resolveOutputFolder(preset, pending[0]!.path)
      return folder ? { folder } : null
    }
    const t = deps.context().t
    const message = preset.deleteOriginals ? 'dialogs.confirmOverwriteDeleteMessage' : 'dialogs.confirmOverwriteMessage'
    const confirmed = await deps.dialogs.ask({
      message: t(message, { count: pending.length }),
      title: t('dialogs.confirmOverwriteTitle'),
      okLabel: t('dialogs.confirmOverwriteOk'),
      cancelLabel: t('dialogs.cancel'),
    })
    return confirmed ? { folder: null } : null
  }

  const entry = (id: string) => {
    const at = get().positions.get(id)
    return at === undefined ? undefined : get().files[at]
  }

  function apply<T extends { id: string }>(only: ReadonlySet<string>, events: readonly T[], change: (f: FileEntry, e: T) => FileEntry) {
    const next = changed(get(), only, events, change)
    if (next) set(next)
  }

  async function copy(id: string, text: (f: FileEntry & { uploadedUrl: string }) => string, failure: string) {
    const f = entry(id)
    if (!f?.uploadedUrl) return
    try {
      await deps.writeClipboard(text(f as FileEntry & { uploadedUrl: string }))
    } catch (error) {
      deps.log(failure, errorText(error))
    }
  }

  /**
   * The starting phase: the pending images and the folder they go to, or null (back to idle)
   * when nothing is pending any more or the user backed out.
   */
  async function start(d: ActiveRecords, outputDir: string | null, skipFolderPrompt: boolean) {
    const pending = get().files.filter((f) => f.status === 'pending')
    set({ runPhase: { step: 'starting' } })
    try {
      const prepared = await prepare(d.activePreset, pending, outputDir, skipFolderPrompt)
      // The list may have been cleared while the dialog was open.
      const batch = prepared ? pending.filter((f) => entry(f.id)?.status === 'pending') : []
      if (prepared && batch.length > 0) return { batch, folder: prepared.folder }
    } catch (error) {
      set({ runPhase: IDLE })
      throw error
    }
    set({ runPhase: IDLE })
    return null
  }

  /** The compressing phase: the batch job with its progress applied to the rows. */
  async function compress(d: ActiveRecords, batch: FileEntry[], folder: string | null, tally: RunTally) {
    const preset = d.activePreset
    const ids = new Set(batch.map((f) => f.id))
    const jobId = deps.context().newId('job')
    runningJob = jobId
    const finals = await withEvents<CompressEvent, ProgressPayload[]>(
      compressProgressEvent(jobId),
      (events) => {
        for (const p of events) {
          if (!p || !ids.has(p.id)) continue
          if (p.status === 'done') {
            if (p.temp_path) tally.savedPaths.push(p.temp_path)
          } else if (p.status !== 'compressing' && p.status !== 'pending') tally.failed++
        }
        apply(ids, events.filter(Boolean), (f, p) => withCompressProgress(f, p, preset.quality))
      },
      () =>
        deps.invoke('compress_batch', {
          images: batch.map(batchImageOf),
          settings: compressSettingsOf(preset),
          resizeStep: d.activeResizeStep && d.activeResizePreset ? { ...d.activeResizePreset } : null,
          outputDir: folder,
          overwrite: preset.output_mode === 'overwrite',
          filenameStrategy: preset.filenameStrategy || 'original',
          filenameSuffix: preset.filenameSuffix || DEFAULT_FILENAME_SUFFIX,
          jobId,
          trashOriginals: !preset.deleteOriginals,
          keepDates: preset.keepDates,
        }),
    )
    // A stopped batch lists the images it never started as pending: they wait for the next run.
    if (Array.isArray(finals)) apply(ids, finals.filter((p) => p?.status === 'pending'), withCompressProgress)
  }

  /** The uploading phase: the batch's saved outputs sent with the workflow's provider. */
  async function upload(provider: UploadProviderConfigFile, workflow: WorkflowItemFile, batch: FileEntry[], tally: RunTally) {
    const uploadable = batch.map((f) => entry(f.id)).filter((f): f is FileEntry & { savedPath: string } => f?.status === 'done' && !!f.savedPath)
    if (uploadable.length === 0) return
    const uploading = new Set(uploadable.map((f) => f.id))
    set({ runPhase: { step: 'uploading', stopping: false } })
    apply(uploading, uploadable, (f) => ({ ...f, uploadStatus: 'uploading', providerId: provider.id }))
    const jobId = deps.context().newId('upload')
    runningJob = jobId
    try {
      await withEvents<UploadEvent, null>(
        uploadProgressEvent(jobId),
        (events) => {
          for (const p of events) if (p && uploading.has(p.id) && p.status === 'error') tally.uploadFailed = true
          apply(uploading, events.filter(Boolean), withUploadProgress)
        },
        () =>
          deps.invoke('upload_batch', {
            files: uploadable.map((f) => ({ id: f.id, sourcePath: f.savedPath, originalName: f.name })),
            provider,
            workflow,
            jobId,
          }),
      )
    } finally {
      // The files a stopped (or failed) upload never started get no event: they are not uploading.
      const unsent = uploadable.filter((f) => entry(f.id)?.uploadStatus === 'uploading')
      apply(uploading, unsent, (f) => ({ ...f, uploadStatus: 'idle', providerId: undefined }))
      tally.notUploaded = unsent.length
    }
  }

  const actions: RunActions = {
    async addImages(paths) {
      const listed = new Set(get().files.map((f) => f.path))
      const fresh = paths.filter((p) => !listed.has(p))
      if (fresh.length === 0) return []
      const loaded = await deps.invoke('load_images', { paths: fresh })
      // Images alike (one extension, one size) get the same drawn placeholder: the list keeps
      // one copy of it instead of one per image.
      const thumbnails = new Map<string, string>()
      const shared = (thumbnail: string) => thumbnails.get(thumbnail) ?? (thumbnails.set(thumbnail, thumbnail), thumbnail)
      const entries: FileEntry[] = []
      const rejected: RejectedFile[] = []
      for (const l of loaded) {
        if (l.error) rejected.push({ path: l.path, name: l.name, reason: l.error })
        // A folder dropped again brings files the list has: each file is listed once.
        else if (!listed.has(l.path)) {
          listed.add(l.path)
          entries.push(pendingEntry(l, shared(l.thumbnail)))
        }
      }
      // A file offered again is named once, with its latest reason; one that now loads is no longer named.
      const offered = new Set(loaded.map((l) => l.path))
      set({ ...appended(get(), entries), rejectedFiles: [...get().rejectedFiles.filter((r) => !offered.has(r.path)), ...rejected] })
      return entries
    },

    async handleDroppedImages(paths) {
      if (busy()) {
        await actions.addImages(paths)
        return
      }
      const added = await actions.addImages(paths)
      if (added.length === 0) return
      set({ lastSaveStatus: 'idle' })
      // Overwriting needs the user's confirmation, and an incomplete upload cannot run:
      // those images wait for the run button.
      const d = slice.active()
      if (d.activePreset.output_mode === 'overwrite' || (d.requiresUpload && !d.workflowReady)) return
      try {
        await actions.runActiveWorkflow()
      } catch (error) {
        deps.log('Failed to run workflow after adding images', errorText(error))
      }
    },

    async runActiveWorkflow(outputDir = null, skipFolderPrompt = false) {
      if (busy() || !get().files.some((f) => f.status === 'pending')) return
      const d = slice.active()
      if (d.requiresUpload && !d.workflowReady) {
        set({ lastSaveStatus: 'error' })
        throw new Error(UPLOAD_NOT_READY)
      }
      // One run at a time from here to the end: a second press or a drop meanwhile only adds.
      const started = await start(d, outputDir, skipFolderPrompt)
      if (!started) return
      const { batch, folder } = started
      const tally: RunTally = { savedPaths: [], failed: 0, uploadFailed: false, notUploaded: 0 }
      set({
        runPhase: { step: 'compressing', stopping: false },
        lastSaveStatus: 'idle',
        lastRun: { workflow: d.activeWorkflow, stopped: false, notUploaded: 0 },
        lastUndo: null,
        ...withBatch(batch),
      })
      let stopped = false
      try {
        await compress(d, batch, folder, tally)
        stopped = stopAsked()
        if (d.activeUploadStep && d.activeProvider && !stopped) {
          await upload(d.activeProvider, d.activeWorkflow, batch, tally)
          stopped = stopAsked()
        }
        const ok = tally.savedPaths.length > 0 && !(d.requiresUpload && (tally.uploadFailed || tally.notUploaded > 0))
        if (get().lastRun) set({ lastSaveStatus: ok ? 'saved' : 'error' })
      } catch (error) {
        stopped = stopAsked()
        if (get().lastRun) set({ lastSaveStatus: 'error' })
        throw error
      } finally {
        runningJob = null
        const run = get().lastRun
        set({ runPhase: IDLE, ...withoutBatch(), ...(run ? { lastRun: { ...run, stopped, notUploaded: tally.notUploaded } } : {}) })
        if (tally.savedPaths.length > 0) {
          slice.recordLastRun({
            outputDir: folder ?? folderOf(tally.savedPaths[0]!),
            completedAt: deps.now().toISOString(),
            successCount: tally.savedPaths.length,
            failedCount: tally.failed,
          })
        }
      }
    },

    async stopRun() {
      const job = runningJob
      const phase = get().runPhase
      if (!job || !('stopping' in phase) || phase.stopping) return
      set({ runPhase: { ...phase, stopping: true } })
      try {
        await deps.invoke('cancel_batch', { jobId: job })
      } catch (error) {
        deps.log('Failed to stop the batch', errorText(error))
        const now = get().runPhase
        if (runningJob === job && 'stopping' in now) set({ runPhase: { ...now, stopping: false } })
      }
    },

    async undoLastRun() {
      if (busy() || get().isUndoing) return
      set({ isUndoing: true })
      try {
        const outcome = await deps.invoke('undo_last_run', {})
        set({ lastUndo: { outcome, error: null } })
      } catch (error) {
        set({ lastUndo: { outcome: null, error: errorText(error) } })
      } finally {
        set({ isUndoing: false })
      }
    },

    clearAll() {
      // A run whose list is gone has nothing left to show: it stops too.
      if (runningJob) void actions.stopRun()
      set({ ...emptyList(), lastSaveStatus: 'idle', lastRun: null })
    },

    dismissRejectedFiles: () => set({ rejectedFiles: [] }),

    async revealFileInFolder(id) {
      const f = entry(id)
      if (!f) return
      try {
        await deps.invoke('reveal_in_folder', { path: f.savedPath ?? f.path })
      } catch (error) {
        deps.log('Failed to reveal file in folder', errorText(error))
      }
    },

    copyUploadUrl: (id) => copy(id, (f) => f.uploadedUrl, 'Failed to copy upload URL'),
    copyUploadMarkdown: (id) => copy(id, (f) => markdownImage(f.name, f.uploadedUrl), 'Failed to copy upload markdown'),
    copyUploadHtml: (id) => copy(id, (f) => htmlImage(f.name, f.uploadedUrl), 'Failed to copy upload html'),

    async uploadClipboard(paths) {
      const t = deps.context().t
      const notify = async (message: string, link?: string) => {
        try {
          await deps.invoke('notify_clipboard_upload', { title: t('clipboardUpload.title'), message, ...(link ? { link } : {}) })
        } catch (error) {
          deps.log('Failed to report the clipboard upload', errorText(error))
        }
      }
      const d = slice.active()
      if (!d.activeUploadStep || !d.activeProvider) return notify(t('clipboardUpload.noUploadStep', { workflow: d.activeWorkflow.name }))
      if (!d.workflowReady) return notify(t('clipboardUpload.notReady', { workflow: d.activeWorkflow.name }))
      if (busy()) return notify(t('clipboardUpload.busy'))
      const added = await actions.addImages(paths)
      if (added.length === 0) {
        const reason = get().rejectedFiles.find((r) => paths.includes(r.path))?.reason
        return notify(t('clipboardUpload.failed', { reason: reason ?? t('clipboardUpload.notAdded') }))
      }
      set({ lastSaveStatus: 'idle' })
      await actions.runActiveWorkflow()
      const finished = added.map((f) => entry(f.id)).filter((f): f is FileEntry => f !== undefined)
      const links = finished.filter((f) => f.uploadedUrl).map((f) => linkText(slice.linkFormat(), f.name, f.uploadedUrl!))
      if (links.length > 0) return notify(t('clipboardUpload.done', { link: links.join('\n'), count: links.length }), links.join('\n'))
      const failed = finished.find((f) => f.uploadError || f.error)
      notify(t('clipboardUpload.failed', { reason: failed?.uploadError ?? failed?.error ?? t('clipboardUpload.notRun') }))
    },
  }
  return actions
}
