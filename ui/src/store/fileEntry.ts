// One image in the page's list: the intake record plus the page's own run state.
import type { ImageInfo } from '../ipc/records'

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
