// Turns any JSON value into a complete, consistent settings document of the current
// version, upgrading older shapes on the way. Runs on every document read and before
// every write, so it must be idempotent: a normalised document normalises to itself.
import { isLocale } from '../i18n/locale'
import { builtInCompressionSection, builtInResizePresets, defaultWorkflows, freshDocument } from './builtins'
import type { ModelContext } from './context'
import { normalizeEndpoint } from './endpoint'
import { stepIdPrefix } from './ids'
import { BUILT_IN_GROUPS, builtInText, type BuiltInGroup } from './names'
import {
  DEFAULT_FILENAME_SUFFIX,
  DEFAULT_MIN_QUALITY,
  DEFAULT_PATH_TEMPLATE,
  DOCUMENT_VERSION,
  FILENAME_STRATEGIES,
  LINK_FORMATS,
  PROVIDER_PRESETS,
  PROVIDER_TYPES,
  RESERVED_RESIZE_ID,
  type AppConfigFile,
  type CompressionConfigFile,
  type CompressionPresetConfig,
  type FilenameStrategy,
  type LastRunSummaryFile,
  type LinkFormat,
  type ProviderType,
  type ResizeConfigFile,
  type ResizeMode,
  type ResizePresetConfig,
  type UploadConfigFile,
  type UploadProviderConfigFile,
  type WorkflowCompressionStepFile,
  type WorkflowConfigFile,
  type WorkflowItemFile,
  type WorkflowResizeStepFile,
  type WorkflowStepFile,
  type WorkflowUploadStepFile,
} from './types'

type Raw = Record<string, unknown>

const isObject = (v: unknown): v is Raw => typeof v === 'object' && v !== null && !Array.isArray(v)
const isNonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== ''
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
const trimmedOrEmpty = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))
const arrayOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : [])

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback
}

function normalizeFilenameStrategy(value: unknown): FilenameStrategy {
  return oneOf(value, FILENAME_STRATEGIES, 'original')
}

function recordName(raw: Raw, id: string, builtIn: boolean, nameCustomized: boolean, group: BuiltInGroup | null,
  fallbackKey: string, index: number, ctx: ModelContext): string {
  if (group && builtIn && !nameCustomized) {
    const text = builtInText(group, id, ctx)
    if (text !== undefined) return text
  }
  if (isNonBlank(raw.name)) return raw.name.trim()
  return ctx.t(fallbackKey, { index: index + 1 })
}

function recordIdentity(raw: Raw, prefix: string, ctx: ModelContext) {
  return {
    id: isNonBlank(raw.id) ? raw.id : ctx.newId(prefix),
    builtIn: raw.builtIn === true,
    nameCustomized: raw.nameCustomized === true,
  }
}

function pickSelection(selected: unknown, ids: string[]): string {
  return typeof selected === 'string' && ids.includes(selected) ? selected : (ids[0] ?? '')
}

// ---- compression ----

function normalizeCompressionPreset(raw: unknown, index: number, ctx: ModelContext): CompressionPresetConfig | null {
  if (!isObject(raw)) return null
  const { id, builtIn, nameCustomized } = recordIdentity(raw, 'preset', ctx)
  const suffix = trimmedOrEmpty(raw.filenameSuffix)
  return {
    id,
    name: recordName(raw, id, builtIn, nameCustomized, BUILT_IN_GROUPS.compression, 'compression.fallbackPresetName', index, ctx),
    output_format: typeof raw.output_format === 'string' ? raw.output_format : 'original',
    quality: isFiniteNumber(raw.quality) ? clamp(Math.round(raw.quality), 1, 100) : 75,
    output_mode: raw.output_mode === 'overwrite' ? 'overwrite' : 'save-as',
    output_dir: trimmedOrEmpty(raw.output_dir),
    filenameStrategy: normalizeFilenameStrategy(raw.filenameStrategy),
    filenameSuffix: suffix === '' ? DEFAULT_FILENAME_SUFFIX : suffix,
    maxSize: isFiniteNumber(raw.maxSize) && raw.maxSize >= 1 ? Math.round(raw.maxSize) : null,
    minQuality: isFiniteNumber(raw.minQuality) ? clamp(Math.round(raw.minQuality), 1, 100) : DEFAULT_MIN_QUALITY,
    allowSmallerDimensions: raw.allowSmallerDimensions === true,
    deleteOriginals: raw.deleteOriginals === true,
    keepDates: raw.keepDates === true,
    builtIn,
    nameCustomized,
  }
}

export function normalizeCompressionSection(raw: unknown, ctx: ModelContext): CompressionConfigFile {
  if (!isObject(raw)) return builtInCompressionSection(ctx)
  const presets = arrayOf(raw.presets)
    .map((p, i) => normalizeCompressionPreset(p, i, ctx))
    .filter((p): p is CompressionPresetConfig => p !== null)
  if (presets.length === 0) return builtInCompressionSection(ctx)
  return { selectedPresetId: pickSelection(raw.selectedPresetId, presets.map((p) => p.id)), presets }
}

// ---- resize ----

function resizeShape(mode: unknown, value: unknown): { mode: ResizeMode; value: number } {
  const m = oneOf<ResizeMode>(mode, ['width', 'height', 'scale'], 'long-edge')
  if (m === 'scale') return { mode: m, value: clamp(isFiniteNumber(value) ? value : 1, 0.01, 0.99) }
  return { mode: m, value: isFiniteNumber(value) ? Math.max(1, Math.round(value)) : 1600 }
}

function normalizeResizePreset(raw: unknown, index: number, ctx: ModelContext): ResizePresetConfig | null {
  if (!isObject(raw)) return null
  const { id, builtIn, nameCustomized } = recordIdentity(raw, 'resize-preset', ctx)
  if (id === RESERVED_RESIZE_ID) return null
  return {
    id,
    name: recordName(raw, id, builtIn, nameCustomized, BUILT_IN_GROUPS.resize, 'resize.fallbackPresetName', index, ctx),
    ...resizeShape(raw.mode, raw.value),
    builtIn,
    nameCustomized,
  }
}

/** Where an old resize step that carried its own mode and value now points. */
type MigratedSteps = Map<object, { stepId: string; presetId: string }>

/**
 * Older documents kept the resize mode and value on the workflow step itself. Each such
 * step becomes a resize preset of its own, which the step then refers to.
 */
function migrateResizeSteps(rawWorkflows: unknown, presets: ResizePresetConfig[], ctx: ModelContext): MigratedSteps {
  const migrated: MigratedSteps = new Map()
  const items = isObject(rawWorkflows) ? arrayOf(rawWorkflows.items) : []
  items.forEach((workflow, wi) => {
    if (!isObject(workflow) || !Array.isArray(workflow.steps)) return
    workflow.steps.forEach((step: unknown, si: number) => {
      if (!isObject(step) || step.type !== 'resize' || isNonBlank(step.presetId)) return
      const stepId = isNonBlank(step.id) ? step.id : ctx.newId(stepIdPrefix('resize'))
      const presetId = `migrated-${stepId}`
      if (!presets.some((p) => p.id === presetId)) {
        presets.push({
          id: presetId,
          name: ctx.t('resize.migratedPresetName', { index: wi + 1, step: si + 1 }),
          ...resizeShape(step.mode, step.value),
          builtIn: false,
          nameCustomized: false,
        })
      }
      migrated.set(step, { stepId, presetId })
    })
  })
  return migrated
}

function normalizeResizeSection(raw: unknown, rawWorkflows: unknown, ctx: ModelContext): { section: ResizeConfigFile; migrated: MigratedSteps } {
  let presets = isObject(raw)
    ? arrayOf(raw.presets).map((p, i) => normalizeResizePreset(p, i, ctx)).filter((p): p is ResizePresetConfig => p !== null)
    : []
  if (presets.length === 0) presets = builtInResizePresets(ctx)
  const selectedPresetId = pickSelection(isObject(raw) ? raw.selectedPresetId : undefined, presets.map((p) => p.id))
  const migrated = migrateResizeSteps(rawWorkflows, presets, ctx)
  return { section: { selectedPresetId, presets }, migrated }
}

// ---- upload ----

const defaultRegion = (type: ProviderType) => (type === 'cloudflare-r2' ? 'auto' : 'us-east-1')

function normalizeProvider(raw: unknown, index: number, ctx: ModelContext): UploadProviderConfigFile | null {
  if (!isObject(raw)) return null
  const type = oneOf(raw.type, PROVIDER_TYPES, 'aws-s3')
  const region = trimmedOrEmpty(raw.region)
  return {
    id: isNonBlank(raw.id) ? raw.id : ctx.newId('provider'),
    name: isNonBlank(raw.name) ? raw.name.trim() : ctx.t('settings.providers.fallbackName', { index: index + 1 }),
    type,
    preset: oneOf(raw.preset, PROVIDER_PRESETS, type === 's3-compatible' ? 's3-compatible' : type),
    accountId: trimmedOrEmpty(raw.accountId),
    bucket: trimmedOrEmpty(raw.bucket),
    region: region === '' ? defaultRegion(type) : region,
    endpoint: normalizeEndpoint(trimmedOrEmpty(raw.endpoint)),
    accessKeyId: trimmedOrEmpty(raw.accessKeyId),
    secretAccessKey: trimmedOrEmpty(raw.secretAccessKey),
    sessionToken: trimmedOrEmpty(raw.sessionToken),
    publicBaseUrl: trimmedOrEmpty(raw.publicBaseUrl),
    pathPrefix: trimmedOrEmpty(raw.pathPrefix),
    forcePathStyle: typeof raw.forcePathStyle === 'boolean' ? raw.forcePathStyle : type !== 'aws-s3',
  }
}

function normalizeUploadSection(raw: unknown, ctx: ModelContext): UploadConfigFile {
  if (!isObject(raw)) return { providers: [], selectedProviderId: '' }
  const providers = arrayOf(raw.providers)
    .map((p, i) => normalizeProvider(p, i, ctx))
    .filter((p): p is UploadProviderConfigFile => p !== null)
  return { providers, selectedProviderId: pickSelection(raw.selectedProviderId, providers.map((p) => p.id)) }
}

// ---- workflows ----

interface Sections {
  compression: CompressionConfigFile
  resize: ResizeConfigFile
  upload: UploadConfigFile
  migrated: MigratedSteps
}

const names = (records: { id: string }[], id: unknown) => typeof id === 'string' && records.some((r) => r.id === id)

function uploadStep(id: string, providerId: unknown, pathTemplate: unknown, filenameStrategy: unknown, s: Sections): WorkflowUploadStepFile {
  const template = trimmedOrEmpty(pathTemplate)
  return {
    id,
    type: 'upload',
    providerId: names(s.upload.providers, providerId) ? (providerId as string) : '',
    pathTemplate: template === '' ? DEFAULT_PATH_TEMPLATE : template,
    filenameStrategy: normalizeFilenameStrategy(filenameStrategy),
  }
}

function normalizeStep(raw: unknown, s: Sections, ctx: ModelContext): WorkflowStepFile | null {
  if (!isObject(raw)) return null
  const type = raw.type === 'resize' || raw.type === 'upload' ? raw.type : 'compression'
  const migrated = s.migrated.get(raw)
  const id = migrated?.stepId ?? (isNonBlank(raw.id) ? raw.id : ctx.newId(stepIdPrefix(type)))
  switch (type) {
    case 'resize': {
      if (isNonBlank(raw.presetId) && !names(s.resize.presets, raw.presetId)) return null
      const presetId = isNonBlank(raw.presetId) ? raw.presetId : (migrated?.presetId ?? s.resize.selectedPresetId)
      return { id, type, presetId }
    }
    case 'upload':
      return uploadStep(id, raw.providerId, raw.pathTemplate, raw.filenameStrategy, s)
    case 'compression': {
      const presetId = names(s.compression.presets, raw.presetId) ? (raw.presetId as string) : s.compression.selectedPresetId
      return { id, type, presetId }
    }
  }
}

/** At most one resize step, exactly one compression step, at most one upload step, in that order. */
export function orderSteps(steps: WorkflowStepFile[], compressionPresetId: string, ctx: Pick<ModelContext, 'newId'>): WorkflowStepFile[] {
  const resize = steps.find((st): st is WorkflowResizeStepFile => st.type === 'resize')
  const compression = steps.find((st): st is WorkflowCompressionStepFile => st.type === 'compression') ??
    { id: ctx.newId(stepIdPrefix('compression')), type: 'compression', presetId: compressionPresetId }
  const upload = steps.find((st): st is WorkflowUploadStepFile => st.type === 'upload')
  return [...(resize ? [resize] : []), compression, ...(upload ? [upload] : [])]
}

/** A workflow written before steps existed: its choices were flat members. */
function oldShapeSteps(raw: Raw, s: Sections, ctx: ModelContext): WorkflowStepFile[] {
  const steps: WorkflowStepFile[] = []
  if (names(s.resize.presets, raw.resizePresetId)) {
    steps.push({ id: ctx.newId(stepIdPrefix('resize')), type: 'resize', presetId: raw.resizePresetId as string })
  }
  const presetId = names(s.compression.presets, raw.compressionPresetId)
    ? (raw.compressionPresetId as string)
    : s.compression.selectedPresetId
  steps.push({ id: ctx.newId(stepIdPrefix('compression')), type: 'compression', presetId })
  if (raw.uploadEnabled === true || raw.mode === 'compress-and-upload') {
    steps.push(uploadStep(ctx.newId(stepIdPrefix('upload')), raw.providerId, raw.pathTemplate, raw.filenameStrategy, s))
  }
  return steps
}

function normalizeWorkflow(raw: unknown, index: number, s: Sections, ctx: ModelContext): WorkflowItemFile | null {
  if (!isObject(raw)) return null
  const { id, builtIn, nameCustomized } = recordIdentity(raw, 'workflow', ctx)
  const steps = Array.isArray(raw.steps)
    ? orderSteps(
        raw.steps.map((st: unknown) => normalizeStep(st, s, ctx)).filter((st): st is WorkflowStepFile => st !== null),
        s.compression.selectedPresetId,
        ctx,
      )
    : oldShapeSteps(raw, s, ctx)
  return {
    id,
    name: recordName(raw, id, builtIn, nameCustomized, BUILT_IN_GROUPS.workflow, 'settings.workflows.fallbackName', index, ctx),
    steps,
    builtIn,
    nameCustomized,
  }
}

// Every valid workflow is kept as the user edited it; the two built-in ones come back
// only when none is left.
function normalizeWorkflowSection(raw: unknown, s: Sections, ctx: ModelContext): WorkflowConfigFile {
  let items = isObject(raw)
    ? arrayOf(raw.items).map((w, i) => normalizeWorkflow(w, i, s, ctx)).filter((w): w is WorkflowItemFile => w !== null)
    : []
  if (items.length === 0) items = defaultWorkflows(s.compression.presets, ctx)
  return { selectedWorkflowId: pickSelection(isObject(raw) ? raw.selectedWorkflowId : undefined, items.map((w) => w.id)), items }
}

// ---- last run ----

const count = (v: unknown) => (isFiniteNumber(v) ? Math.max(0, Math.round(v)) : 0)

function normalizeLastRun(raw: unknown): LastRunSummaryFile | null {
  if (!isObject(raw) || !isNonBlank(raw.outputDir) || typeof raw.completedAt !== 'string' || raw.completedAt === '') return null
  return { outputDir: raw.outputDir, completedAt: raw.completedAt, successCount: count(raw.successCount), failedCount: count(raw.failedCount) }
}

// ---- document ----

const isLinkFormat = (v: unknown): v is LinkFormat => (LINK_FORMATS as readonly unknown[]).includes(v)

export function normalizeDocument(raw: unknown, pageCtx: ModelContext): AppConfigFile {
  if (!isObject(raw)) return freshDocument(pageCtx)
  const locale = isObject(raw.preferences) && isLocale(raw.preferences.locale) ? raw.preferences.locale : pageCtx.detectedLocale
  const linkFormat = isObject(raw.preferences) && isLinkFormat(raw.preferences.linkFormat) ? raw.preferences.linkFormat : 'url'
  // Names written into the document follow the document's own language.
  const ctx = pageCtx.withLocale(locale)
  const compression = normalizeCompressionSection(raw.compression, ctx)
  const { section: resize, migrated } = normalizeResizeSection(raw.resize, raw.workflows, ctx)
  const upload = normalizeUploadSection(raw.upload, ctx)
  const workflows = normalizeWorkflowSection(raw.workflows, { compression, resize, upload, migrated }, ctx)
  return {
    version: DOCUMENT_VERSION,
    compression,
    resize,
    upload,
    workflows,
    preferences: { locale, linkFormat },
    lastRun: normalizeLastRun(raw.lastRun),
  }
}

export function serializeDocument(doc: AppConfigFile): string {
  return JSON.stringify(doc, null, 2)
}
