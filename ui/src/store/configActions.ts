// Loading and saving the settings document: the first load, reloads after a menu changed the
// file, the language, and the save every settings edit ends with.
import type { Locale } from '../i18n/locale'
import { enforceIntegrity } from '../settings-model/integrity'
import { createSaveChain, documentFromState, loadDocument, type PersistenceDeps } from '../settings-model/persistence'
import type { AppConfigFile, LastRunSummaryFile, LinkFormat, SettingsState } from '../settings-model/types'
import type { ConfigActions, ConfigState } from './state'

export interface ConfigDeps extends PersistenceDeps {
  /** Makes `locale` the page's current language. */
  applyLocale: (locale: Locale) => void
}

/** What the settings document operations use of the rest of the store. */
export interface ConfigSlice {
  get(): ConfigState
  set(change: Partial<ConfigState>): void
}

export function settingsOf(s: SettingsState): SettingsState {
  return {
    presets: s.presets,
    selectedPresetId: s.selectedPresetId,
    resizePresets: s.resizePresets,
    selectedResizePresetId: s.selectedResizePresetId,
    providers: s.providers,
    selectedProviderId: s.selectedProviderId,
    workflows: s.workflows,
    selectedWorkflowId: s.selectedWorkflowId,
  }
}

/** The operations, and `recordLastRun`, which has the next save write a finished run's summary. */
export function createConfigActions(deps: ConfigDeps, { get, set }: ConfigSlice): ConfigActions & { recordLastRun(summary: LastRunSummaryFile): void } {
  const chain = createSaveChain(deps)
  let initializing: Promise<void> | null = null
  let pendingLastRun: LastRunSummaryFile | null = null

  const applyDocument = (doc: AppConfigFile) => {
    deps.applyLocale(doc.preferences.locale)
    const settings = enforceIntegrity(
      {
        presets: doc.compression.presets,
        selectedPresetId: doc.compression.selectedPresetId,
        resizePresets: doc.resize.presets,
        selectedResizePresetId: doc.resize.selectedPresetId,
        providers: doc.upload.providers,
        selectedProviderId: doc.upload.selectedProviderId,
        workflows: doc.workflows.items,
        selectedWorkflowId: doc.workflows.selectedWorkflowId,
      },
      deps.context(),
    )
    set({ ...settings, ...doc.preferences, providerConnectionStatuses: {}, providerConnectionMessages: {} })
  }

  const actions = {
    initializeConfig() {
      initializing ??= (async () => {
        try {
          applyDocument((await loadDocument(deps)).document)
        } catch (error) {
          deps.log('Failed to initialize config', error)
        } finally {
          set({ isConfigReady: true, isPersistenceReady: true })
        }
      })()
      return initializing
    },

    async reloadConfig() {
      try {
        const { document, readFailed } = await loadDocument(deps)
        if (readFailed) throw new Error('settings document could not be read')
        applyDocument(document)
      } catch (error) {
        deps.log('Failed to reload config', error)
      }
    },

    setLocale(locale: Locale) {
      deps.applyLocale(locale)
      set({ locale })
      return actions.saveConfig()
    },

    setLinkFormat(linkFormat: LinkFormat) {
      set({ linkFormat })
      return actions.saveConfig()
    },

    editSettings(edit: (current: SettingsState) => Partial<SettingsState>) {
      set(enforceIntegrity({ ...settingsOf(get()), ...edit(settingsOf(get())) }, deps.context()))
      return actions.saveConfig()
    },

    saveConfig() {
      if (!get().isPersistenceReady) return Promise.resolve()
      const settings = enforceIntegrity(settingsOf(get()), deps.context())
      set(settings)
      const lastRun = pendingLastRun
      pendingLastRun = null
      const { locale, linkFormat } = get()
      return chain.save(documentFromState(settings, { locale, linkFormat }, lastRun))
    },

    recordLastRun(summary: LastRunSummaryFile) {
      pendingLastRun = summary
      void actions.saveConfig()
    },
  }
  return actions
}
