// Records exchanged with the back end over IPC; keys are exactly those on the wire.

export interface ImageInfo {
  id: string
  path: string
  name: string
  format: string
  original_size: number
  width: number
  height: number
  thumbnail: string
}

/** An element of `load_images`' reply: an image, or a file that cannot be used and why (`error`). */
export type LoadedImage = ImageInfo & { error?: string | null }

export interface CompressSettings {
  output_format: string
  quality: number
}

export interface ResizeStep {
  mode: 'long-edge' | 'width' | 'height' | 'scale'
  value: number
}

export interface ProgressPayload {
  id: string
  compressed_size: number
  progress: number | null
  ratio: number
  temp_path: string
  /** 'pending' only in the reply of a stopped batch, for an image that never started. */
  status: 'compressing' | 'done' | 'error' | 'pending'
  error: string | null
}

export interface CompressResult {
  id: string
  compressed_size: number
  ratio: number
  temp_path: string
}

export interface UploadTarget {
  id: string
  sourcePath: string
  originalName: string
}

export interface UploadProgressPayload {
  id: string
  objectKey: string
  publicUrl: string | null
  status: 'uploading' | 'done' | 'error'
  error: string | null
}

export interface UploadProviderConnectionResult {
  success: boolean
  message: string
  resolvedEndpoint: string
  resolvedRegion: string
}

/** Back-end events the page subscribes to for its whole life. */
export const APP_EVENTS = {
  openFiles: 'quenbly:open-files',
  menuAddFiles: 'quenbly:menu-add-files',
  menuClearFiles: 'quenbly:menu-clear-files',
  navigate: 'quenbly:navigate',
  presetChanged: 'quenbly:preset-changed',
} as const

export const compressProgressEvent = (jobId: string) => `compress-progress:${jobId}`
export const uploadProgressEvent = (jobId: string) => `upload-progress:${jobId}`
