// Records of the settings document (settings.json) as the page writes them; member
// order in these types is the order written to the file.
import type { Locale } from '../i18n/locale'

export const OUTPUT_FORMATS = ['original', 'avif', 'bmp', 'png', 'jpg', 'jxl', 'tiff', 'webp'] as const
export const OUTPUT_MODES = ['save-as', 'overwrite'] as const
export const FILENAME_STRATEGIES = ['original', 'suffix', 'timestamped', 'random', 'timestamp-only', 'random-only'] as const
export const RESIZE_MODES = ['long-edge', 'width', 'height', 'scale'] as const
export const PROVIDER_TYPES = ['cloudflare-r2', 'aws-s3', 's3-compatible'] as const
export const PROVIDER_PRESETS = ['cloudflare-r2', 'aws-s3', 's3-compatible', 'alibaba-oss', 'tencent-cos', 'minio'] as const

export type OutputMode = (typeof OUTPUT_MODES)[number]
export type FilenameStrategy = (typeof FILENAME_STRATEGIES)[number]
export type ResizeMode = (typeof RESIZE_MODES)[number]
export type ProviderType = (typeof PROVIDER_TYPES)[number]
export type ProviderPreset = (typeof PROVIDER_PRESETS)[number]

export const DOCUMENT_VERSION = 6
export const DEFAULT_FILENAME_SUFFIX = '_compressed'
export const DEFAULT_PATH_TEMPLATE = '{yyyy}/{mm}/{dd}'
/** A resize preset id that older documents used for "no resizing"; never kept. */
export const RESERVED_RESIZE_ID = 'resize-disabled'

export interface CompressionPresetConfig {
  id: string
  name: string
  /** Any text read from a file is kept; the interface offers OUTPUT_FORMATS. */
  output_format: string
  quality: number
  output_mode: OutputMode
  output_dir: string
  filenameStrategy: FilenameStrategy
  filenameSuffix: string
  /** "At most …": the largest output in bytes; null for no limit. */
  maxSize: number | null
  /** The lowest quality the size limit may go down to. */
  minQuality: number
  /** Whether the size limit may shrink an image that does not fit at `minQuality`. */
  allowSmallerDimensions: boolean
  /** Overwriting: replaced originals are deleted instead of going to the Trash. */
  deleteOriginals: boolean
  /** Outputs keep their source's modification time. */
  keepDates: boolean
  builtIn: boolean
  nameCustomized: boolean
}

/** Below quality 30 a photo's blocks and smeared detail show in every format. */
export const DEFAULT_MIN_QUALITY = 30

export interface ResizePresetConfig {
  id: string
  name: string
  mode: ResizeMode
  value: number
  builtIn: boolean
  nameCustomized: boolean
}

export interface UploadProviderConfigFile {
  id: string
  name: string
  type: ProviderType
  preset: ProviderPreset
  accountId: string
  bucket: string
  region: string
  endpoint: string
  accessKeyId: string
  secretAccessKey: string
  sessionToken: string
  publicBaseUrl: string
  pathPrefix: string
  forcePathStyle: boolean
}

export interface WorkflowResizeStepFile {
  id: string
  type: 'resize'
  presetId: string
}

export interface WorkflowCompressionStepFile {
  id: string
  type: 'compression'
  presetId: string
}

export interface WorkflowUploadStepFile {
  id: string
  type: 'upload'
  providerId: string
  pathTemplate: string
  filenameStrategy: FilenameStrategy
}

export type WorkflowStepFile = WorkflowResizeStepFile | WorkflowCompressionStepFile | WorkflowUploadStepFile
export type StepType = WorkflowStepFile['type']

export interface WorkflowItemFile {
  id: string
  name: string
  steps: WorkflowStepFile[]
  builtIn: boolean
  nameCustomized: boolean
}

export interface LastRunSummaryFile {
  outputDir: string
  completedAt: string
  successCount: number
  failedCount: number
}

export interface CompressionConfigFile {
  selectedPresetId: string
  presets: CompressionPresetConfig[]
}

export interface ResizeConfigFile {
  selectedPresetId: string
  presets: ResizePresetConfig[]
}

export interface UploadConfigFile {
  providers: UploadProviderConfigFile[]
  selectedProviderId: string
}

export interface WorkflowConfigFile {
  selectedWorkflowId: string
  items: WorkflowItemFile[]
}

/** How a link copied for the user is written: the address alone, or as a Markdown or HTML image. */
export const LINK_FORMATS = ['url', 'markdown', 'html'] as const
export type LinkFormat = (typeof LINK_FORMATS)[number]

export interface PreferencesConfigFile {
  locale: Locale
  /** The form of the link an upload from the clipboard leaves on the clipboard. */
  linkFormat: LinkFormat
}

export interface AppConfigFile {
  version: number
  compression: CompressionConfigFile
  resize: ResizeConfigFile
  upload: UploadConfigFile
  workflows: WorkflowConfigFile
  preferences: PreferencesConfigFile
  lastRun: LastRunSummaryFile | null
}

/** The parts of the document the store edits. */
export interface SettingsState {
  presets: CompressionPresetConfig[]
  selectedPresetId: string
  resizePresets: ResizePresetConfig[]
  selectedResizePresetId: string
  providers: UploadProviderConfigFile[]
  selectedProviderId: string
  workflows: WorkflowItemFile[]
  selectedWorkflowId: string
}
