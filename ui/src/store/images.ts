// The `images` store: the image list, the editable settings and the run flags shared by
// every view, with the operations that load and save the settings document. The main
// screen's operations live in run.ts, the settings view's in settingsActions.ts.
import { createStore, type StoreApi } from 'zustand/vanilla'
import type { Locale } from '../i18n/locale'
import { builtInCompressionPresets, builtInResizePresets } from '../settings-model/builtins'
import type { ModelContext } from '../settings-model/context'
import { enforceIntegrity } from '../settings-model/integrity'
import { createSaveChain, documentFromState, loadDocument, type PersistenceDeps } from '../settings-model/persistence'
import type { AppConfigFile, LastRunSummaryFile, SettingsState } from '../settings-model/types'
import type { FileEntry } from './fileEntry'
import { createRunActions, type RunActions, type RunDeps } from './run'
import { createSettingsActions, type SettingsActions } from './settingsActions'

export type SaveStatus = 'idle' | 'saved' | 'error'
export type ConnectionStatus = 'idle' | 'testing' | 'success' | 'error'

export interface ImagesState extends SettingsState {
  files: FileEntry[]
  /** Ids of the entries the run in progress works on; empty between runs. */
  activeBatchIds: string[]
  locale: Locale
  isCompressing: boolean
  isUploading: boolean
  /** The first load of the settings document has finished. */
  isConfigReady: boolean
  /** Edits are saved only once this is set, so nothing made before the first load is written. */
  isPersistenceReady: boolean
  lastSaveStatus: SaveStatus
  providerConnectionStatuses: Record<string, ConnectionStatus>
  providerConnectionMessages: Record<string, string>
}

export interface ImagesActions extends RunActions, SettingsActions {
  initializeConfig(): Promise<void>
  reloadConfig(): Promise<void>
  setLocale(locale: Locale): Promise<void>
  /** Applies a settings edit, repairs references and saves; resolves when the save is done. */
  editSettings(edit: (current: SettingsState) => Partial<SettingsState>): Promise<void>
  saveConfig(): Promise<void>
}

export type ImagesStore = StoreApi<ImagesState & ImagesActions>

export interface ImagesStoreDeps extends Omit<RunDeps, 'context' | 'log'> {
  storage: PersistenceDeps['storage']
  log: PersistenceDeps['log']
  /** The settings model's context in the page's current locale. */
  context: () => ModelContext
  /** Makes `locale` the page's current language. */
  applyLocale: (locale: Locale) => void
}

function settingsOf(s: SettingsState): SettingsState {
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

export function createImagesStore(deps: ImagesStoreDeps, initialLocale: Locale): ImagesStore {
  const persistence: PersistenceDeps = { invoke: deps.invoke, storage: deps.storage, log: deps.log, context: deps.context }
  const chain = createSaveChain(persistence)
  let initializing: Promise<void> | null = null
  // The summary of a finished run, written by the next save.
  let pendingLastRun: LastRunSummaryFile | null = null

  return createStore<ImagesState & ImagesActions>()((set, get) => {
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
      set({ ...settings, locale: doc.preferences.locale, providerConnectionStatuses: {}, providerConnectionMessages: {} })
    }

    const ctx = deps.context()
    const presets = builtInCompressionPresets(ctx)
    const resizePresets = builtInResizePresets(ctx)

    return {
      files: [],
      activeBatchIds: [],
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
      isCompressing: false,
      isUploading: false,
      isConfigReady: false,
      isPersistenceReady: false,
      lastSaveStatus: 'idle',
      providerConnectionStatuses: {},
      providerConnectionMessages: {},

      initializeConfig() {
        initializing ??= (async () => {
          try {
            applyDocument((await loadDocument(persistence)).document)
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
          const { document, readFailed } = await loadDocument(persistence)
          if (readFailed) throw new Error('settings document could not be read')
          applyDocument(document)
        } catch (error) {
          deps.log('Failed to reload config', error)
        }
      },

      setLocale(locale) {
        deps.applyLocale(locale)
        set({ locale })
        return get().saveConfig()
      },

      editSettings(edit) {
        set(enforceIntegrity({ ...settingsOf(get()), ...edit(settingsOf(get())) }, deps.context()))
        return get().saveConfig()
      },

      saveConfig() {
        if (!get().isPersistenceReady) return Promise.resolve()
        const settings = enforceIntegrity(settingsOf(get()), deps.context())
        set(settings)
        const lastRun = pendingLastRun
        pendingLastRun = null
        return chain.save(documentFromState(settings, get().locale, lastRun))
      },

      ...createRunActions(deps, set, get, (summary) => {
        pendingLastRun = summary
        void get().saveConfig()
      }),
      ...createSettingsActions({ invoke: deps.invoke, context: deps.context, chooseDirectory: deps.dialogs.chooseDirectory }, set, get),
    }
  })
}
