// Display names of records and the short texts derived from them.
import type { ModelContext } from './context'
import type {
  CompressionPresetConfig,
  ProviderType,
  ResizePresetConfig,
  UploadProviderConfigFile,
  WorkflowItemFile,
  WorkflowStepFile,
} from './types'

/** Catalogue groups that name the built-in records by id. */
export const BUILT_IN_GROUPS = {
  compression: 'compression.builtInPresets',
  resize: 'resize.builtInPresets',
  workflow: 'workflows.builtIn',
} as const
export type BuiltInGroup = (typeof BUILT_IN_GROUPS)[keyof typeof BUILT_IN_GROUPS]

type Named = { id: string; name: string; builtIn: boolean; nameCustomized: boolean }

/** The current locale's text for a built-in record, or undefined when the catalogue has none. */
export function builtInText(group: BuiltInGroup, id: string, ctx: Pick<ModelContext, 't' | 'hasKey'>): string | undefined {
  const key = `${group}.${id}`
  return ctx.hasKey(key) ? ctx.t(key) : undefined
}

/** A built-in record the user has not renamed follows the language; any other shows its own name. */
export function displayName(record: Named, group: BuiltInGroup, ctx: Pick<ModelContext, 't' | 'hasKey'>): string {
  if (record.builtIn && !record.nameCustomized) return builtInText(group, record.id, ctx) ?? record.name
  return record.name
}

/** A rename; typing a built-in record's own text back makes it follow the language again. */
export function renamed<T extends Named>(record: T, name: string, group: BuiltInGroup, ctx: Pick<ModelContext, 't' | 'hasKey'>): T {
  const nameCustomized = record.builtIn ? name.trim() !== builtInText(group, record.id, ctx) : true
  return { ...record, name, nameCustomized }
}

export function resizeDescription(preset: Pick<ResizePresetConfig, 'mode' | 'value'>, ctx: Pick<ModelContext, 't'>): string {
  if (preset.mode === 'scale') return ctx.t('resize.valueScale', { value: Math.round(preset.value * 100) })
  return ctx.t(`resize.value.${preset.mode}`, { value: Math.round(preset.value) })
}

export function providerTypeLabel(type: ProviderType, ctx: Pick<ModelContext, 't'>): string {
  return ctx.t(`workflows.providerTypes.${type}`)
}

export interface StepLabelSources {
  presets: CompressionPresetConfig[]
  resizePresets: ResizePresetConfig[]
  providers: UploadProviderConfigFile[]
}

export function stepLabel(step: WorkflowStepFile, sources: StepLabelSources, ctx: Pick<ModelContext, 't' | 'hasKey'>): string {
  switch (step.type) {
    case 'resize': {
      const preset = sources.resizePresets.find((p) => p.id === step.presetId)
      return preset ? displayName(preset, BUILT_IN_GROUPS.resize, ctx) : ctx.t('workflows.missingResizePreset')
    }
    case 'compression': {
      const preset = sources.presets.find((p) => p.id === step.presetId)
      return preset ? displayName(preset, BUILT_IN_GROUPS.compression, ctx) : ctx.t('workflows.missingPreset')
    }
    case 'upload': {
      const provider = sources.providers.find((p) => p.id === step.providerId)
      return provider ? provider.name : ctx.t('workflows.providerMissing')
    }
  }
}

export function workflowName(workflow: WorkflowItemFile, ctx: Pick<ModelContext, 't' | 'hasKey'>): string {
  return displayName(workflow, BUILT_IN_GROUPS.workflow, ctx)
}
