// One image in the page's list: how an entry is made, what the batch job is sent of it, and
// how a run's progress events change it.
import type { ImageInfo, ProgressPayload, UploadProgressPayload } from '../ipc/records'
import type { FileEntry } from './state'

/** A new entry of `info`'s fields (and no others), showing `thumbnail`. */
export function pendingEntry(info: ImageInfo, thumbnail = info.thumbnail): FileEntry {
  const { id, path, name, format, original_size, width, height, subfolder } = info
  return { id, path, name, format, original_size, width, height, subfolder, thumbnail, status: 'pending', uploadStatus: 'idle' }
}

/** What the batch job needs of an entry: the intake record without the list's thumbnail. */
export function batchImageOf(f: FileEntry): Omit<ImageInfo, 'thumbnail'> {
  return { id: f.id, path: f.path, name: f.name, format: f.format, original_size: f.original_size, width: f.width, height: f.height, subfolder: f.subfolder ?? '' }
}

export type CompressEvent = Partial<ProgressPayload> & { id: string }

/** `quality`: the run's quality setting, kept with a finished output unless a size limit chose another. */
export function withCompressProgress(f: FileEntry, p: CompressEvent, quality?: number): FileEntry {
  if (p.status === 'done') {
    const path = p.temp_path ?? undefined
    const limit = p.size_limit ?? undefined
    const outputQuality = limit ? (limit.quality ?? undefined) : quality
    return { ...f, status: 'done', compressedSize: p.compressed_size, compressionProgress: 100, ratio: p.ratio, tempPath: path, savedPath: path, outputQuality, sizeLimit: limit, sourceFrames: p.source_frames ?? undefined, losslessRecompression: p.lossless_recompression || undefined }
  }
  if (p.status === 'compressing') {
    return { ...f, status: 'compressing', compressionProgress: p.progress ?? f.compressionProgress ?? 1 }
  }
  // A stopped batch hands back the images it never started: they wait for the next run.
  if (p.status === 'pending') return pendingEntry(f)
  return { ...f, status: 'error', compressionProgress: 100, error: p.error || 'Unknown error' }
}

export type UploadEvent = Partial<UploadProgressPayload> & { id: string }

export function withUploadProgress(f: FileEntry, p: UploadEvent): FileEntry {
  if (p.status === 'done') {
    return { ...f, uploadStatus: 'done', uploadedKey: p.objectKey, uploadedUrl: p.publicUrl ?? undefined }
  }
  if (p.status === 'error') return { ...f, uploadStatus: 'error', uploadError: p.error || 'Unknown upload error' }
  return { ...f, uploadStatus: 'uploading' }
}
