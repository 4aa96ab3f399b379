// The edits the settings view makes to the settings held in the store. Each takes the
// current settings and returns the members it changes; new ids are made by the caller so
// it can open the new record. References left dangling (a deleted preset still named by a
// step) are repaired afterwards by the integrity pass.
import type { ModelContext } from '../settings-model/context'
import { BUILT_IN_GROUPS, displayName, renamed } from '../settings-model/names'
import { newProvider } from '../settings-model/providerPresets'
import {
  DEFAULT_PATH_TEMPLATE,
  type CompressionPresetConfig,
  type ProviderPreset,
  type ResizeMode,
  type ResizePresetConfig,
  type SettingsState,
  type UploadProviderConfigFile,
  type WorkflowItemFile,
  type WorkflowStepFile,
  type WorkflowUploadStepFile,
} from '../settings-model/types'

type Edit = Partial<SettingsState>
type Texts = Pick<ModelContext, 't' | 'hasKey'>

const replaceById = <T extends { id: string }>(list: T[], id: string, change: (record: T) => T) =>
  list.map((record) => (record.id === id ? change(record) : record))

const insertAfter = <T extends { id: string }>(list: T[], id: string, record: T) => {
  const at = list.findIndex((r) => r.id === id)
  return at < 0 ? [...list, record] : [...list.slice(0, at + 1), record, ...list.slice(at + 1)]
}

function changeWorkflow(s: SettingsState, id: string, change: (steps: WorkflowStepFile[]) => WorkflowStepFile[]): Edit {
  return { workflows: replaceById(s.workflows, id, (w) => ({ ...w, steps: change(w.steps) })) }
}

/** Steps always run resize, compression, upload. */
const stepRank = { resize: 0, compression: 1, upload: 2 } as const
const inOrder = (steps: WorkflowStepFile[]) => [...steps].sort((a, b) => stepRank[a.type] - stepRank[b.type])

// ---- compression presets ----

export type PresetChanges = Partial<Omit<CompressionPresetConfig, 'id' | 'builtIn' | 'nameCustomized'>>

export function createPreset(s: SettingsState, id: string, source: CompressionPresetConfig, ctx: Texts): Edit {
  const preset: CompressionPresetConfig = {
    id,
    name: ctx.t('compression.generatedPresetName', { index: s.presets.length + 1 }),
    output_format: source.output_format,
    quality: source.quality,
    output_mode: source.output_mode,
    output_dir: source.output_mode === 'save-as' ? source.output_dir : '',
    filenameStrategy: source.filenameStrategy,
    filenameSuffix: source.filenameSuffix,
    maxSize: source.maxSize,
    minQuality: source.minQuality,
    allowSmallerDimensions: source.allowSmallerDimensions,
    deleteOriginals: source.deleteOriginals,
    keepDates: source.keepDates,
    builtIn: false,
    nameCustomized: false,
  }
  return { presets: [...s.presets, preset], selectedPresetId: id }
}

export function updatePreset(s: SettingsState, id: string, changes: PresetChanges, ctx: Texts): Edit {
  return {
    presets: replaceById(s.presets, id, (preset) => {
      let next = { ...preset, ...changes }
      if (next.output_mode === 'overwrite') next.output_dir = ''
      if (changes.name !== undefined) next = renamed(next, changes.name, BUILT_IN_GROUPS.compression, ctx)
      return next
    }),
  }
}

export function duplicatePreset(s: SettingsState, id: string, copyId: string, ctx: Texts): Edit {
  const source = s.presets.find((p) => p.id === id)
  if (!source) return {}
  const name = ctx.t('compression.duplicatedPresetName', { name: displayName(source, BUILT_IN_GROUPS.compression, ctx) })
  const copy = { ...source, id: copyId, name, builtIn: false, nameCustomized: false }
  return { presets: insertAfter(s.presets, id, copy), selectedPresetId: copyId }
}

/** The last preset stays: every workflow needs one to compress with. */
export function deletePreset(s: SettingsState, id: string): Edit {
  if (s.presets.length <= 1) return {}
  return { presets: s.presets.filter((p) => p.id !== id) }
}

// ---- resize presets ----

export type ResizePresetChanges = Partial<Pick<ResizePresetConfig, 'name' | 'mode' | 'value'>>

/** Scale is a fraction of 1–99 %, every other mode whole pixels of at least 1. */
export function clampResizeValue(mode: ResizeMode, value: number): number {
  if (mode === 'scale') return Number.isFinite(value) ? Math.min(0.99, Math.max(0.01, value)) : 0.99
  return Number.isFinite(value) ? Math.max(1, Math.round(value)) : 1
}

export function createResizePreset(s: SettingsState, id: string, source: ResizePresetConfig | undefined, ctx: Texts): Edit {
  const preset: ResizePresetConfig = {
    id,
    name: ctx.t('resize.generatedPresetName', { index: s.resizePresets.length + 1 }),
    mode: source?.mode ?? 'long-edge',
    value: source?.value ?? 1600,
    builtIn: false,
    nameCustomized: false,
  }
  return { resizePresets: [...s.resizePresets, preset], selectedResizePresetId: id }
}

export function updateResizePreset(s: SettingsState, id: string, changes: ResizePresetChanges, ctx: Texts): Edit {
  return {
    resizePresets: replaceById(s.resizePresets, id, (preset) => {
      let next = { ...preset, ...changes }
      next.value = clampResizeValue(next.mode, next.value)
      if (changes.name !== undefined) next = renamed(next, changes.name, BUILT_IN_GROUPS.resize, ctx)
      return next
    }),
  }
}

export function duplicateResizePreset(s: SettingsState, id: string, copyId: string, ctx: Texts): Edit {
  const source = s.resizePresets.find((p) => p.id === id)
  if (!source) return {}
  const name = ctx.t('resize.duplicatedPresetName', { name: displayName(source, BUILT_IN_GROUPS.resize, ctx) })
  const copy = { ...source, id: copyId, name, builtIn: false, nameCustomized: false }
  return { resizePresets: insertAfter(s.resizePresets, id, copy), selectedResizePresetId: copyId }
}

/** Workflows that resized with it lose their resize step (in the integrity pass). */
export function deleteResizePreset(s: SettingsState, id: string): Edit {
  if (s.resizePresets.length <= 1) return {}
  return { resizePresets: s.resizePresets.filter((p) => p.id !== id) }
}

// ---- providers ----

export type ProviderChanges = Partial<Omit<UploadProviderConfigFile, 'id' | 'type' | 'preset'>>

/** The new provider also fills the active workflow's upload step when that has none. */
export function createProvider(s: SettingsState, id: string, preset: ProviderPreset, activeWorkflowId: string): Edit {
  const provider = newProvider(id, preset, s.providers.length)
  const workflows = replaceById(s.workflows, activeWorkflowId, (w) => ({
    ...w,
    steps: w.steps.map((st) =>
      st.type === 'upload' && !s.providers.some((p) => p.id === st.providerId) ? { ...st, providerId: id } : st,
    ),
  }))
  return { providers: [...s.providers, provider], selectedProviderId: id, workflows }
}

export function updateProvider(s: SettingsState, id: string, changes: ProviderChanges): Edit {
  return { providers: replaceById(s.providers, id, (p) => ({ ...p, ...changes })) }
}

/** Upload steps that used it stay, without a provider (in the integrity pass). */
export function deleteProvider(s: SettingsState, id: string): Edit {
  return { providers: s.providers.filter((p) => p.id !== id) }
}

// ---- workflows ----

export function createWorkflow(s: SettingsState, id: string, stepId: string, ctx: Texts): Edit {
  const workflow: WorkflowItemFile = {
    id,
    name: ctx.t('settings.workflows.generatedName', { index: s.workflows.length + 1 }),
    steps: [{ id: stepId, type: 'compression', presetId: s.selectedPresetId }],
    builtIn: false,
    nameCustomized: false,
  }
  return { workflows: [...s.workflows, workflow], selectedWorkflowId: id }
}

export function updateWorkflowName(s: SettingsState, id: string, name: string, ctx: Texts): Edit {
  return { workflows: replaceById(s.workflows, id, (w) => renamed(w, name, BUILT_IN_GROUPS.workflow, ctx)) }
}

export function setWorkflowCompressionPreset(s: SettingsState, id: string, presetId: string, stepId: string): Edit {
  return {
    ...changeWorkflow(s, id, (steps) =>
      steps.map((st) => (st.type === 'compression' ? { id: stepId, type: 'compression', presetId } : st)),
    ),
    selectedPresetId: presetId,
  }
}

export function setWorkflowResizePreset(s: SettingsState, id: string, presetId: string): Edit {
  return {
    ...changeWorkflow(s, id, (steps) => steps.map((st) => (st.type === 'resize' ? { ...st, presetId } : st))),
    selectedResizePresetId: presetId,
  }
}

export function addResizeStepToWorkflow(s: SettingsState, id: string, stepId: string): Edit {
  return changeWorkflow(s, id, (steps) =>
    steps.some((st) => st.type === 'resize')
      ? steps
      : [{ id: stepId, type: 'resize', presetId: s.selectedResizePresetId }, ...steps],
  )
}

export function removeResizeStepFromWorkflow(s: SettingsState, id: string): Edit {
  return changeWorkflow(s, id, (steps) => steps.filter((st) => st.type !== 'resize'))
}

export function addUploadStepToWorkflow(s: SettingsState, id: string, providerId: string, stepId: string): Edit {
  const step: WorkflowUploadStepFile = {
    id: stepId,
    type: 'upload',
    providerId,
    pathTemplate: DEFAULT_PATH_TEMPLATE,
    filenameStrategy: 'original',
  }
  return {
    ...changeWorkflow(s, id, (steps) => inOrder([...steps.filter((st) => st.type !== 'upload'), step])),
    ...(providerId ? { selectedProviderId: providerId } : {}),
  }
}

export type UploadStepChanges = Partial<Pick<WorkflowUploadStepFile, 'providerId' | 'pathTemplate' | 'filenameStrategy'>>

export function updateUploadStep(s: SettingsState, id: string, changes: UploadStepChanges, stepId: string): Edit {
  return {
    ...changeWorkflow(s, id, (steps) => {
      const current = steps.find((st): st is WorkflowUploadStepFile => st.type === 'upload') ?? {
        id: stepId, type: 'upload', providerId: '', pathTemplate: DEFAULT_PATH_TEMPLATE, filenameStrategy: 'original',
      }
      return inOrder([...steps.filter((st) => st.type !== 'upload'), { ...current, ...changes }])
    }),
    ...(changes.providerId ? { selectedProviderId: changes.providerId } : {}),
  }
}

export function removeUploadStepFromWorkflow(s: SettingsState, id: string): Edit {
  return changeWorkflow(s, id, (steps) => steps.filter((st) => st.type !== 'upload'))
}

/** At least one workflow stays: the main screen always runs one. */
export function deleteWorkflow(s: SettingsState, id: string): Edit {
  if (s.workflows.length <= 1) return {}
  return { workflows: s.workflows.filter((w) => w.id !== id) }
}

/** Selecting a workflow also selects the records its steps use, so menus and new records follow it. */
export function selectWorkflow(s: SettingsState, id: string): Edit {
  const workflow = s.workflows.find((w) => w.id === id)
  if (!workflow) return {}
  const edit: Edit = { selectedWorkflowId: id }
  for (const step of workflow.steps) {
    if (step.type === 'resize') edit.selectedResizePresetId = step.presetId
    else if (step.type === 'compression') edit.selectedPresetId = step.presetId
    else if (step.providerId) edit.selectedProviderId = step.providerId
  }
  return edit
}
