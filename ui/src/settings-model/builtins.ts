// The records of a fresh installation.
import type { ModelContext } from './context'
import { stepIdPrefix } from './ids'
import { BUILT_IN_GROUPS, builtInText } from './names'
import {
  DEFAULT_FILENAME_SUFFIX,
  DEFAULT_MIN_QUALITY,
  DEFAULT_PATH_TEMPLATE,
  DOCUMENT_VERSION,
  type AppConfigFile,
  type CompressionConfigFile,
  type CompressionPresetConfig,
  type OutputMode,
  type ResizeMode,
  type ResizePresetConfig,
  type WorkflowItemFile,
} from './types'

const COMPRESSION_PRESETS: ReadonlyArray<[id: string, format: string, quality: number, mode: OutputMode]> = [
  ['preset-basic-save-as', 'original', 75, 'save-as'],
  ['preset-webp-save-as', 'webp', 75, 'save-as'],
  ['preset-smaller-save-as', 'original', 60, 'save-as'],
  ['preset-avif-save-as', 'avif', 50, 'save-as'],
  ['preset-basic-overwrite', 'original', 75, 'overwrite'],
]

const RESIZE_PRESETS: ReadonlyArray<[id: string, mode: ResizeMode, value: number]> = [
  ['resize-long-edge-1600', 'long-edge', 1600],
  ['resize-long-edge-2048', 'long-edge', 2048],
  ['resize-width-1200', 'width', 1200],
  ['resize-scale-50', 'scale', 0.5],
]

export const COMPRESS_ONLY_WORKFLOW_ID = 'workflow-compress-only'
export const COMPRESS_AND_UPLOAD_WORKFLOW_ID = 'workflow-compress-and-upload'
const WEBP_PRESET_ID = 'preset-webp-save-as'

type Texts = Pick<ModelContext, 't' | 'hasKey'>

export function builtInCompressionPresets(ctx: Texts): CompressionPresetConfig[] {
  return COMPRESSION_PRESETS.map(([id, output_format, quality, output_mode]) => ({
    id,
    name: builtInText(BUILT_IN_GROUPS.compression, id, ctx) ?? id,
    output_format,
    quality,
    output_mode,
    output_dir: '',
    filenameStrategy: 'original',
    filenameSuffix: DEFAULT_FILENAME_SUFFIX,
    maxSize: null,
    minQuality: DEFAULT_MIN_QUALITY,
    allowSmallerDimensions: false,
    deleteOriginals: false,
    keepDates: false,
    builtIn: true,
    nameCustomized: false,
  }))
}

export function builtInResizePresets(ctx: Texts): ResizePresetConfig[] {
  return RESIZE_PRESETS.map(([id, mode, value]) => ({
    id,
    name: builtInText(BUILT_IN_GROUPS.resize, id, ctx) ?? id,
    mode,
    value,
    builtIn: true,
    nameCustomized: false,
  }))
}

/** The two built-in workflows over the given presets (which are never empty where this is called). */
export function defaultWorkflows(presets: CompressionPresetConfig[], ctx: Texts & Pick<ModelContext, 'newId'>): WorkflowItemFile[] {
  const first = presets[0]?.id ?? ''
  const webp = presets.some((p) => p.id === WEBP_PRESET_ID) ? WEBP_PRESET_ID : first
  const named = (id: string) => builtInText(BUILT_IN_GROUPS.workflow, id, ctx) ?? id
  return [
    {
      id: COMPRESS_ONLY_WORKFLOW_ID,
      name: named(COMPRESS_ONLY_WORKFLOW_ID),
      steps: [{ id: ctx.newId(stepIdPrefix('compression')), type: 'compression', presetId: first }],
      builtIn: true,
      nameCustomized: false,
    },
    {
      id: COMPRESS_AND_UPLOAD_WORKFLOW_ID,
      name: named(COMPRESS_AND_UPLOAD_WORKFLOW_ID),
      steps: [
        { id: ctx.newId(stepIdPrefix('compression')), type: 'compression', presetId: webp },
        {
          id: ctx.newId(stepIdPrefix('upload')),
          type: 'upload',
          providerId: '',
          pathTemplate: DEFAULT_PATH_TEMPLATE,
          filenameStrategy: 'original',
        },
      ],
      builtIn: true,
      nameCustomized: false,
    },
  ]
}

export function builtInCompressionSection(ctx: Texts): CompressionConfigFile {
  const presets = builtInCompressionPresets(ctx)
  return { selectedPresetId: presets[0]!.id, presets }
}

/** A fresh document; the compression section may come from elsewhere (the legacy import). */
export function freshDocument(pageCtx: ModelContext, compression?: CompressionConfigFile): AppConfigFile {
  const ctx = pageCtx.withLocale(pageCtx.detectedLocale)
  compression ??= builtInCompressionSection(ctx)
  const resizePresets = builtInResizePresets(ctx)
  const workflows = defaultWorkflows(compression.presets, ctx)
  return {
    version: DOCUMENT_VERSION,
    compression,
    resize: { selectedPresetId: resizePresets[0]!.id, presets: resizePresets },
    upload: { providers: [], selectedProviderId: '' },
    workflows: { selectedWorkflowId: workflows[0]!.id, items: workflows },
    preferences: { locale: ctx.detectedLocale, linkFormat: 'url' },
    lastRun: null,
  }
}
