// One image in the page's list: the intake record plus the page's own run state, and how
// a run's progress events change it.
import type { ImageInfo, ProgressPayload, UploadProgressPayload } from '../ipc/records'

export type CompressionStatus = 'pending' | 'compressing' | 'done' | 'error'
export type UploadStatus = 'idle' | 'uploading' | 'done' | 'error'

export interface FileEntry extends ImageInfo {
  status: CompressionStatus
  compressionProgress?: number
  compressedSize?: number
  /** Fraction saved; negative when the output grew. */
  ratio?: number
  tempPath?: string
  savedPath?: string
  error?: string
  uploadStatus: UploadStatus
  uploadedKey?: string
  uploadedUrl?: string
  uploadError?: string
  providerId?: string
}

export function pendingEntry(info: ImageInfo): FileEntry {
  return { ...info, status: 'pending', uploadStatus: 'idle' }
}

/** The intake record of an entry, as `compress_batch` takes it. */
export function imageInfoOf(f: FileEntry): ImageInfo {
  return {
    id: f.id,
    path: f.path,
    name: f.name,
    format: f.format,
    original_size: f.original_size,
    width: f.width,
    height: f.height,
    thumbnail: f.thumbnail,
  }
}

/** An entry as a run starts on it: compressing, with nothing left of an earlier outcome. */
export function startedEntry(f: FileEntry): FileEntry {
  return { ...imageInfoOf(f), status: 'compressing', compressionProgress: 1, uploadStatus: 'idle' }
}

export type CompressEvent = Partial<ProgressPayload> & { id: string }

export function withCompressProgress(f: FileEntry, p: CompressEvent): FileEntry {
  if (p.status === 'done') {
    const path = p.temp_path ?? undefined
    return { ...f, status: 'done', compressedSize: p.compressed_size, compressionProgress: 100, ratio: p.ratio, tempPath: path, savedPath: path }
  }
  if (p.status === 'compressing') {
    return { ...f, status: 'compressing', compressionProgress: p.progress ?? f.compressionProgress ?? 1 }
  }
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
