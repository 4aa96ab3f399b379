// Repairs references in the edited settings after every edit and load, so no selection or
// workflow step ever points at a record that is gone.
import { builtInCompressionPresets, builtInResizePresets, defaultWorkflows } from './builtins'
import type { ModelContext } from './context'
import { orderSteps } from './normalize'
import { RESERVED_RESIZE_ID, type SettingsState, type WorkflowStepFile } from './types'

const selectionIn = (selected: string, records: { id: string }[]) =>
  records.some((r) => r.id === selected) ? selected : (records[0]?.id ?? '')

export function enforceIntegrity(state: SettingsState, ctx: ModelContext): SettingsState {
  const presets = state.presets.length > 0 ? state.presets : builtInCompressionPresets(ctx)
  const selectedPresetId = selectionIn(state.selectedPresetId, presets)

  let resizePresets = state.resizePresets.filter((p) => p.id !== RESERVED_RESIZE_ID)
  if (resizePresets.length === 0) resizePresets = builtInResizePresets(ctx)
  const selectedResizePresetId = selectionIn(state.selectedResizePresetId, resizePresets)

  const providers = state.providers
  const selectedProviderId = selectionIn(state.selectedProviderId, providers)

  const workflows = (state.workflows.length > 0 ? state.workflows : defaultWorkflows(presets, ctx)).map((workflow) => {
    const steps = workflow.steps.flatMap((step): WorkflowStepFile[] => {
      switch (step.type) {
        case 'resize':
          return resizePresets.some((p) => p.id === step.presetId) ? [step] : []
        case 'compression':
          return [presets.some((p) => p.id === step.presetId) ? step : { ...step, presetId: selectedPresetId }]
        case 'upload':
          return [providers.some((p) => p.id === step.providerId) ? step : { ...step, providerId: '' }]
      }
    })
    return { ...workflow, steps: orderSteps(steps, selectedPresetId, ctx) }
  })
  const selectedWorkflowId = selectionIn(state.selectedWorkflowId, workflows)

  return { presets, selectedPresetId, resizePresets, selectedResizePresetId, providers, selectedProviderId, workflows, selectedWorkflowId }
}
