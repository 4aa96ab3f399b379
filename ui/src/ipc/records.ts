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
  /** The folders between a folder the user gave and the file ("day1"), kept under an output folder. */
  subfolder?: string
}

/** An element of `load_images`' reply: an image, or a file that cannot be used and why (`error`). */
export type LoadedImage = ImageInfo & { error?: string | null }

export interface CompressSettings {
  output_format: string
  quality: number
  /** Largest output in bytes; `quality` is then the highest tried. Absent or null: no limit. */
  max_size?: number | null
  min_quality?: number
  allow_smaller_dimensions?: boolean
}

export interface ResizeStep {
  mode: 'long-edge' | 'width' | 'height' | 'scale'
  value: number
}

/** What a batch compression is asked to do; the output folder is used in save-as mode only. */
export interface BatchRequest {
  /** The intake records, without the list's thumbnails: the engine has no use for them. */
  images: Array<Omit<ImageInfo, 'thumbnail'>>
  settings: CompressSettings
  resizeStep: ResizeStep | null
  outputDir: string | null
  overwrite: boolean
  filenameStrategy: string
  filenameSuffix: string
  jobId: string
  /** Overwriting: replaced originals go to the Trash (false: deleted). Default true. */
  trashOriginals?: boolean
  /** Outputs keep their source's modification time. Default false. */
  keepDates?: boolean
}

/** What Undo Last Run did: originals put back, outputs removed, and files it left as they are. */
export interface UndoOutcome {
  run: string
  restored: number
  removed: number
  left: Array<{ path: string; reason: string }>
}

/** A run kept in the undo journal, newest first. */
export interface RunListing {
  run: string
  startedMs: number
  outputs: number
  undone: boolean
}

/** How far an image has come, as its progress events say; every image passes them in this order. */
export const PROGRESS_STAGE = {
  started: 4,
  decoding: 8,
  decoded: 22,
  resized: 36,
  encoded: 84,
  outputNamed: 92,
  finished: 100,
} as const

export interface ProgressPayload {
  id: string
  compressed_size: number
  progress: number | null
  ratio: number
  temp_path: string
  /** 'pending' only in the reply of a stopped batch, for an image that never started. */
  status: 'compressing' | 'done' | 'error' | 'pending'
  error: string | null
  /** On a final "done" payload of a batch with a size limit. */
  size_limit?: SizeLimitOutcome
  /** How many frames the source has, when only the first of several was taken. */
  source_frames?: number | null
  /** The output is the JPEG source recompressed without loss (JPEG XL). */
  lossless_recompression?: boolean
}

/**
 * How an image met the size limit. `fits`: encoded under it; `over`: the smallest output found is
 * still above it; `kept`: the source, already under it, unchanged. Width and height: set when the
 * image was shrunk to fit.
 */
export interface SizeLimitOutcome {
  state: 'fits' | 'over' | 'kept'
  limit: number
  quality: number | null
  width: number | null
  height: number | null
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

/** A part of an image in its own pixels. */
export interface ViewRegion {
  x: number
  y: number
  width: number
  height: number
}

/** A picture rendered for viewing. */
export interface RenderedImage {
  /** The whole picture's size in pixels, whatever was rendered. */
  width: number
  height: number
  format: string
  /** The rendering: `address` serves its rows once, RGB (3 bytes a pixel) or RGBA (4), unpadded. */
  picture: { address: string; width: number; height: number; channels: 3 | 4 }
}

/** A question the window asks with two buttons of the page's words. */
export interface Confirmation {
  message: string
  title: string
  kind: 'info' | 'warning' | 'error'
  okLabel: string
  cancelLabel: string
}

/** A folder the window asks for: where its chooser opens, and its buttons' words. */
export interface FolderRequest {
  title: string
  startIn: string
  acceptLabel: string
  cancelLabel: string
}

export interface FileFilter {
  name: string
  extensions: string[]
}

/** A newer version the updater found. */
export interface FoundUpdate {
  version: string
  body: string | null
}

/** Who updates this copy: the app itself, or the system's package manager (which installed it). */
export type UpdateSource = 'self' | 'package-manager'

/** Back-end events the page subscribes to for its whole life. */
export const APP_EVENTS = {
  openFiles: 'quenbly:open-files',
  menuAddFiles: 'quenbly:menu-add-files',
  menuAddFolder: 'quenbly:menu-add-folder',
  menuClearFiles: 'quenbly:menu-clear-files',
  menuUndoLastRun: 'quenbly:menu-undo-last-run',
  navigate: 'quenbly:navigate',
  presetChanged: 'quenbly:preset-changed',
  uploadClipboard: 'quenbly:upload-clipboard',
} as const

export const compressProgressEvent = (jobId: string) => `compress-progress:${jobId}`
export const uploadProgressEvent = (jobId: string) => `upload-progress:${jobId}`
