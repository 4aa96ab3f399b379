// The page's app store: the image list and its runs, and the editable settings shared by
// every view. Each slice's operations get only the parts of the store they use.
import { createStore } from 'zustand/vanilla'
import type { Locale } from '../i18n/locale'
import { builtInCompressionPresets, builtInResizePresets } from '../settings-model/builtins'
import type { ModelContext } from '../settings-model/context'
import type { PersistenceDeps } from '../settings-model/persistence'
import { createConfigActions, settingsOf } from './configActions'
import { deriveActive } from './derived'
import { emptyList } from './imageList'
import { createRunActions, type RunDeps } from './run'
import { createSettingsActions } from './settingsActions'
import type { AppActions, AppState, AppStore } from './state'

export interface AppStoreDeps extends Omit<RunDeps, 'context' | 'log'> {
  storage: PersistenceDeps['storage']
  log: PersistenceDeps['log']
  /** The settings model's context in the page's current locale. */
  context: () => ModelContext
  /** Makes `locale` the page's current language. */
  applyLocale: (locale: Locale) => void
}

export function createAppStore(deps: AppStoreDeps, initialLocale: Locale): AppStore {
  return createStore<AppState & AppActions>()((set, get) => {
    const active = () => deriveActive(settingsOf(get()), deps.context())
    const config = createConfigActions({ invoke: deps.invoke, storage: deps.storage, log: deps.log, context: deps.context, applyLocale: deps.applyLocale }, { get, set })
    const settings = createSettingsActions(
      { invoke: deps.invoke, context: deps.context, chooseDirectory: deps.dialogs.chooseDirectory },
      { get, set, edit: config.editSettings, active },
    )
    const run = createRunActions(deps, {
      get,
      set,
      active,
      saveConfig: config.saveConfig,
      rememberOutputFolder: (presetId, folder) => void settings.updatePreset(presetId, { output_dir: folder }),
      recordLastRun: config.recordLastRun,
      linkFormat: () => get().linkFormat,
    })

    const ctx = deps.context()
    const presets = builtInCompressionPresets(ctx)
    const resizePresets = builtInResizePresets(ctx)
    const { recordLastRun: _internal, ...configActions } = config
    return {
      ...emptyList(),
      runPhase: { step: 'idle' },
      lastSaveStatus: 'idle',
      lastRun: null,
      isUndoing: false,
      lastUndo: null,
      presets,
      selectedPresetId: presets[0]!.id,
      resizePresets,
      selectedResizePresetId: resizePresets[0]!.id,
      providers: [],
      selectedProviderId: '',
      // No workflows until the first load: the views show the built-in ones meanwhile.
      workflows: [],
      selectedWorkflowId: '',
      locale: initialLocale,
      linkFormat: 'url',
      isConfigReady: false,
      isPersistenceReady: false,
      providerConnectionStatuses: {},
      providerConnectionMessages: {},
      ...configActions,
      ...settings,
      ...run,
    }
  })
}
