// The main screen's operations on the image list: adding images, running the selected
// workflow on the pending ones (compression, then upload), clearing, revealing and copying.
import type { StoreApi } from 'zustand/vanilla'
import { errorText, type Invoke, type Listen } from '../ipc/client'
import { compressProgressEvent, uploadProgressEvent, type ImageInfo } from '../ipc/records'
import type { ModelContext } from '../settings-model/context'
import { DEFAULT_FILENAME_SUFFIX, type CompressionPresetConfig, type LastRunSummaryFile } from '../settings-model/types'
import { htmlImage, markdownImage } from './copyFormats'
import { deriveImages } from './derived'
import {
  imageInfoOf,
  pendingEntry,
  startedEntry,
  withCompressProgress,
  withUploadProgress,
  type CompressEvent,
  type FileEntry,
  type UploadEvent,
} from './fileEntry'
import type { ImagesActions, ImagesState } from './images'

export interface Dialogs {
  chooseDirectory(title: string): Promise<string | null>
  fileExists(path: string): Promise<boolean>
  /** A warning with Yes and No; true for Yes. */
  ask(message: string, title: string): Promise<boolean>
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

export interface RunActions {
  addImages(paths: string[]): Promise<FileEntry[]>
  handleDroppedImages(paths: string[]): Promise<void>
  /** Runs on every pending entry; `outputDir` is used as it is when `skipFolderPrompt` is set. */
  runActiveWorkflow(outputDir?: string | null, skipFolderPrompt?: boolean): Promise<void>
  clearAll(): void
  revealFileInFolder(id: string): Promise<void>
  copyUploadUrl(id: string): Promise<void>
  copyUploadMarkdown(id: string): Promise<void>
  copyUploadHtml(id: string): Promise<void>
}

type Store = StoreApi<ImagesState & ImagesActions>

export const UPLOAD_NOT_READY = 'Upload workflow is not fully configured'

const folderOf = (path: string) => {
  const at = path.lastIndexOf('/')
  return at > 0 ? path.slice(0, at) : '/'
}

export function createRunActions(deps: RunDeps, set: Store['setState'], get: Store['getState'],
  recordLastRun: (summary: LastRunSummaryFile) => void): RunActions {
  // Set from the first check of a run until its batch starts (saving, folder dialog,
  // confirmation), so a second press meanwhile cannot start the same images twice.
  let preparing = false
  // Bumped by clearAll: a run that outlives its list no longer reports an outcome.
  let listGeneration = 0

  const busy = () => get().isCompressing || get().isUploading || preparing
  const derived = () => deriveImages(get(), deps.context())
  const patchFiles = (ids: Set<string>, change: (f: FileEntry) => FileEntry) =>
    set({ files: get().files.map((f) => (ids.has(f.id) ? change(f) : f)) })

  /** Subscribes before `action` and unsubscribes after it, so one run never sees another's events. */
  async function withEvents<T, R>(event: string, handler: (payload: T) => void, action: () => Promise<R>): Promise<R> {
    let unlisten = () => {}
    try {
      unlisten = await deps.listen<T>(event, handler)
    } catch {
      // Without the subscription the rows keep their state; the command still runs.
    }
    try {
      return await action()
    } finally {
      unlisten()
    }
  }

  /** The remembered folder when it still exists, else the user's choice (remembered); null when cancelled. */
  async function resolveOutputFolder(preset: CompressionPresetConfig): Promise<string | null> {
    const remembered = preset.output_dir.trim()
    if (remembered && (await deps.dialogs.fileExists(remembered).catch(() => false))) return remembered
    const chosen = await deps.dialogs.chooseDirectory(deps.context().t('dialogs.selectFolder'))
    if (!chosen) return null
    void get().updatePreset(preset.id, { output_dir: chosen })
    return chosen
  }

  const entry = (id: string) => get().files.find((f) => f.id === id)

  async function copy(id: string, text: (f: FileEntry & { uploadedUrl: string }) => string, failure: string) {
    const f = entry(id)
    if (!f?.uploadedUrl) return
    try {
      await deps.writeClipboard(text(f as FileEntry & { uploadedUrl: string }))
    } catch (error) {
      deps.log(failure, errorText(error))
    }
  }

  return {
    async addImages(paths) {
      const listed = new Set(get().files.map((f) => f.path))
      const fresh = paths.filter((p) => !listed.has(p))
      if (fresh.length === 0) return []
      const infos = await deps.invoke<ImageInfo[]>('load_images', { paths: fresh })
      const entries = infos.map(pendingEntry)
      set({ files: [...get().files, ...entries] })
      return entries
    },

    async handleDroppedImages(paths) {
      if (busy()) {
        await get().addImages(paths)
        return
      }
      const added = await get().addImages(paths)
      if (added.length === 0) return
      set({ lastSaveStatus: 'idle' })
      // Overwriting needs the user's confirmation, and an incomplete upload cannot run:
      // those images wait for the run button.
      const d = derived()
      if (d.activePreset.output_mode === 'overwrite' || (d.requiresUpload && !d.workflowReady)) return
      const folder = await resolveOutputFolder(d.activePreset)
      if (!folder) return
      try {
        await get().runActiveWorkflow(folder, true)
      } catch (error) {
        deps.log('Failed to run workflow after adding images', errorText(error))
      }
    },

    async runActiveWorkflow(outputDir = null, skipFolderPrompt = false) {
      if (busy() || get().files.length === 0) return
      const batch = get().files.filter((f) => f.status === 'pending')
      if (batch.length === 0) return

      const d = derived()
      if (d.requiresUpload && !d.workflowReady) {
        set({ lastSaveStatus: 'error' })
        throw new Error(UPLOAD_NOT_READY)
      }
      const preset = d.activePreset
      const t = deps.context().t
      let folder: string | null = null
      preparing = true
      try {
        await get().saveConfig()
        if (preset.output_mode === 'save-as') {
          folder = skipFolderPrompt ? outputDir : await resolveOutputFolder(preset)
          if (!folder) return
        } else {
          const confirmed = await deps.dialogs.ask(
            t('dialogs.confirmOverwriteMessage', { count: batch.length }),
            t('dialogs.confirmOverwriteTitle'),
          )
          if (!confirmed) return
        }
      } finally {
        preparing = false
      }

      const ids = new Set(batch.map((f) => f.id))
      const generation = listGeneration
      const savedPaths: string[] = []
      let failed = 0
      let uploadFailed = false
      const upload = d.activeUploadStep && d.activeProvider ? { provider: d.activeProvider, workflow: d.activeWorkflow } : null

      set({ isCompressing: true, lastSaveStatus: 'idle', activeBatchIds: [...ids] })
      patchFiles(ids, startedEntry)
      try {
        const compressJobId = deps.context().newId('job')
        await withEvents<CompressEvent, unknown>(
          compressProgressEvent(compressJobId),
          (p) => {
            if (!p || !ids.has(p.id)) return
            patchFiles(new Set([p.id]), (f) => withCompressProgress(f, p))
            if (p.status === 'done') {
              if (p.temp_path) savedPaths.push(p.temp_path)
            } else if (p.status !== 'compressing') failed++
          },
          () =>
            deps.invoke('compress_batch', {
              images: batch.map(imageInfoOf),
              settings: { output_format: preset.output_format, quality: preset.quality },
              resizeStep: d.activeResizeStep && d.activeResizePreset ? { ...d.activeResizePreset } : null,
              outputDir: folder,
              overwrite: preset.output_mode === 'overwrite',
              filenameStrategy: preset.filenameStrategy || 'original',
              filenameSuffix: preset.filenameSuffix || DEFAULT_FILENAME_SUFFIX,
              jobId: compressJobId,
            }),
        )
        set({ isCompressing: false })

        const uploadable = get().files.filter((f) => ids.has(f.id) && f.status === 'done' && f.savedPath)
        if (upload && uploadable.length > 0) {
          const uploading = new Set(uploadable.map((f) => f.id))
          set({ isUploading: true })
          patchFiles(uploading, (f) => ({ ...f, uploadStatus: 'uploading', providerId: upload.provider.id }))
          const jobId = deps.context().newId('upload')
          await withEvents<UploadEvent, unknown>(
            uploadProgressEvent(jobId),
            (p) => {
              if (!p || !uploading.has(p.id)) return
              patchFiles(new Set([p.id]), (f) => withUploadProgress(f, p))
              if (p.status === 'error') uploadFailed = true
            },
            () =>
              deps.invoke('upload_batch', {
                files: uploadable.map((f) => ({ id: f.id, sourcePath: f.savedPath, originalName: f.name })),
                provider: upload.provider,
                workflow: upload.workflow,
                jobId,
              }),
          )
        }
        if (generation === listGeneration) {
          const ok = savedPaths.length > 0 && !(d.requiresUpload && uploadFailed)
          set({ lastSaveStatus: ok ? 'saved' : 'error' })
        }
      } catch (error) {
        if (generation === listGeneration) set({ lastSaveStatus: 'error' })
        throw error
      } finally {
        set({ isCompressing: false, isUploading: false, activeBatchIds: [] })
        if (savedPaths.length > 0) {
          recordLastRun({
            outputDir: folder ?? folderOf(savedPaths[0]!),
            completedAt: deps.now().toISOString(),
            successCount: savedPaths.length,
            failedCount: failed,
          })
        }
      }
    },

    clearAll() {
      listGeneration++
      set({ files: [], activeBatchIds: [], lastSaveStatus: 'idle' })
    },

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
  }
}
