// The settings view's store operations: each applies one edit of settingsEdits and saves,
// and the connection test, which reports into the store without saving.
import { errorText, type Invoke } from '../ipc/client'
import type { ModelContext } from '../settings-model/context'
import { stepIdPrefix } from '../settings-model/ids'
import type { SettingsState } from '../settings-model/types'
import type { ActiveRecords } from './derived'
import { folderRequest, type Dialogs } from './dialogs'
import type { ConfigState, ConnectionStatus, SettingsActions } from './state'
import * as edits from './settingsEdits'

export interface SettingsActionDeps {
  invoke: Invoke
  context: () => ModelContext
  chooseDirectory: Dialogs['chooseDirectory']
}

/** What the settings operations use of the rest of the store. */
export interface SettingsSlice {
  get(): ConfigState
  set(change: Partial<ConfigState>): void
  /** Applies a settings edit, repairs references and saves. */
  edit(change: (s: SettingsState) => Partial<SettingsState>): Promise<void>
  active(): ActiveRecords
}

export function createSettingsActions(deps: SettingsActionDeps, slice: SettingsSlice): SettingsActions {
  const { get, set, edit } = slice
  const ctx = () => deps.context()
  const newId = (prefix: string) => ctx().newId(prefix)
  /** Starts the save of an edit that made a record and hands back the record's id. */
  const created = (id: string, change: (s: SettingsState) => Partial<SettingsState>) => {
    void edit(change)
    return id
  }
  const setConnection = (id: string, status: ConnectionStatus, message: string) =>
    set({
      providerConnectionStatuses: { ...get().providerConnectionStatuses, [id]: status },
      providerConnectionMessages: { ...get().providerConnectionMessages, [id]: message },
    })
  const workflow = (id: string) => get().workflows.find((w) => w.id === id)

  const actions: SettingsActions = {
    createPreset: () => {
      const source = slice.active().activePreset
      const id = newId('preset')
      return created(id, (s) => edits.createPreset(s, id, source, ctx()))
    },
    updatePreset: (id, changes) => edit((s) => edits.updatePreset(s, id, changes, ctx())),
    duplicatePreset: (id) => { const copy = newId('preset'); return created(copy, (s) => edits.duplicatePreset(s, id, copy, ctx())) },
    deletePreset: (id) => edit((s) => edits.deletePreset(s, id)),
    async chooseOutputDirectoryForPreset(id) {
      const chosen = await deps.chooseDirectory(folderRequest(ctx().t, get().presets.find((p) => p.id === id)?.output_dir ?? ''))
      if (chosen) await actions.updatePreset(id, { output_dir: chosen })
    },
    clearPresetOutputDirectory: (id) => actions.updatePreset(id, { output_dir: '' }),

    createResizePreset: () => {
      const d = slice.active()
      const id = newId('resize-preset')
      return created(id, (s) => edits.createResizePreset(s, id, d.activeResizePreset, ctx()))
    },
    updateResizePreset: (id, changes) => edit((s) => edits.updateResizePreset(s, id, changes, ctx())),
    duplicateResizePreset: (id) => { const copy = newId('resize-preset'); return created(copy, (s) => edits.duplicateResizePreset(s, id, copy, ctx())) },
    deleteResizePreset: (id) => edit((s) => edits.deleteResizePreset(s, id)),

    createProvider: (preset) => {
      const active = slice.active().activeWorkflow.id
      const id = newId('provider')
      return created(id, (s) => edits.createProvider(s, id, preset, active))
    },
    updateProvider: (id, changes) => {
      setConnection(id, 'idle', '')
      return edit((s) => edits.updateProvider(s, id, changes))
    },
    deleteProvider: (id) => {
      const { [id]: _status, ...statuses } = get().providerConnectionStatuses
      const { [id]: _message, ...messages } = get().providerConnectionMessages
      set({ providerConnectionStatuses: statuses, providerConnectionMessages: messages })
      return edit((s) => edits.deleteProvider(s, id))
    },
    selectProvider: (id) => edit(() => ({ selectedProviderId: id })),
    async testProviderConnection(id) {
      const provider = get().providers.find((p) => p.id === id)
      if (!provider) return null
      setConnection(id, 'testing', '')
      try {
        const result = await deps.invoke('test_upload_provider_connection', { provider })
        setConnection(id, result.success ? 'success' : 'error', result.message)
        return result
      } catch (error) {
        setConnection(id, 'error', errorText(error))
        return null
      }
    },

    createWorkflow: () => {
      const id = newId('workflow')
      const stepId = newId(stepIdPrefix('compression'))
      return created(id, (s) => edits.createWorkflow(s, id, stepId, ctx()))
    },
    updateWorkflowName: (id, name) => edit((s) => edits.updateWorkflowName(s, id, name, ctx())),
    setWorkflowCompressionPreset: (id, presetId) => {
      const stepId = newId(stepIdPrefix('compression'))
      return edit((s) => edits.setWorkflowCompressionPreset(s, id, presetId, stepId))
    },
    setWorkflowResizePreset: (id, presetId) => edit((s) => edits.setWorkflowResizePreset(s, id, presetId)),
    addResizeStepToWorkflow: (id) => {
      const existing = workflow(id)?.steps.find((st) => st.type === 'resize')
      if (existing) return existing.id
      const stepId = newId(stepIdPrefix('resize'))
      return created(stepId, (s) => edits.addResizeStepToWorkflow(s, id, stepId))
    },
    removeResizeStepFromWorkflow: (id) => edit((s) => edits.removeResizeStepFromWorkflow(s, id)),
    addUploadStepToWorkflow: (id, providerId) => {
      const stepId = newId(stepIdPrefix('upload'))
      return created(stepId, (s) => edits.addUploadStepToWorkflow(s, id, providerId, stepId))
    },
    updateUploadStep: (id, changes) => {
      const stepId = newId(stepIdPrefix('upload'))
      return edit((s) => edits.updateUploadStep(s, id, changes, stepId))
    },
    removeUploadStepFromWorkflow: (id) => edit((s) => edits.removeUploadStepFromWorkflow(s, id)),
    deleteWorkflow: (id) => edit((s) => edits.deleteWorkflow(s, id)),
    selectWorkflow: (id) => edit((s) => edits.selectWorkflow(s, id)),
  }
  return actions
}
