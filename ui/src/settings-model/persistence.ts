// Reading and writing settings.json through the back end: first-run creation, the one-time
// import of presets kept in local storage by older versions, write-back of upgraded
// documents, and the save chain that serialises every write.
import type { Invoke } from '../ipc/client'
import { freshDocument } from './builtins'
import type { ModelContext } from './context'
import { normalizeCompressionSection, normalizeDocument, serializeDocument } from './normalize'
import { DOCUMENT_VERSION, type AppConfigFile, type CompressionConfigFile, type LastRunSummaryFile, type PreferencesConfigFile, type SettingsState } from './types'

export const LEGACY_PRESETS_KEY = 'quenbly-compression-presets'
export const LEGACY_SELECTED_PRESET_KEY = 'quenbly-selected-preset-id'

export interface PersistenceDeps {
  invoke: Invoke
  storage: Pick<Storage, 'getItem' | 'removeItem'> | null
  log: (message: string, error?: unknown) => void
  /** Asked anew for each load or save: the locale may have changed in between. */
  context: () => ModelContext
}

export interface LoadResult {
  document: AppConfigFile
  /** The stored document could not be read, parsed or written back; `document` is a fresh one. */
  readFailed: boolean
}

function legacyCompressionSection(deps: PersistenceDeps, ctx: ModelContext): CompressionConfigFile | null {
  const text = deps.storage?.getItem(LEGACY_PRESETS_KEY)
  if (!text) return null
  let presets: unknown
  try {
    presets = JSON.parse(text)
  } catch {
    return null
  }
  if (!Array.isArray(presets) || presets.length === 0) return null
  const selectedPresetId = deps.storage?.getItem(LEGACY_SELECTED_PRESET_KEY)
  return normalizeCompressionSection({ presets, selectedPresetId }, ctx.withLocale(ctx.detectedLocale))
}

async function writeDocument(deps: PersistenceDeps, doc: AppConfigFile): Promise<void> {
  await deps.invoke('write_app_config', { content: serializeDocument(doc) })
}

export async function loadDocument(deps: PersistenceDeps): Promise<LoadResult> {
  const ctx = deps.context()
  let stored: AppConfigFile | null = null
  let text: unknown
  try {
    text = await deps.invoke('read_app_config')
    if (typeof text === 'string' && text !== '') stored = normalizeDocument(JSON.parse(text), ctx)
  } catch (error) {
    deps.log('Failed to read config file', error)
    // The stored file is left as it is: it is replaced only when the user next changes a setting.
    return { document: freshDocument(ctx, legacyCompressionSection(deps, ctx) ?? undefined), readFailed: true }
  }
  if (stored) {
    if (serializeDocument(stored) !== text) {
      // A document that was read is still the user's, even when the upgraded form cannot be stored.
      await writeDocument(deps, stored).catch((error: unknown) => deps.log('Failed to read config file', error))
    }
    return { document: stored, readFailed: false }
  }

  const doc = freshDocument(ctx, legacyCompressionSection(deps, ctx) ?? undefined)
  try {
    await writeDocument(deps, doc)
  } catch (error) {
    deps.log('Failed to create initial config file', error)
  }
  deps.storage?.removeItem(LEGACY_PRESETS_KEY)
  deps.storage?.removeItem(LEGACY_SELECTED_PRESET_KEY)
  return { document: doc, readFailed: false }
}

/**
 * The document for the store's current settings. Without a `lastRun` of its own, the save
 * keeps the one the file holds.
 */
export function documentFromState(state: SettingsState, preferences: PreferencesConfigFile, lastRun: LastRunSummaryFile | null = null): AppConfigFile {
  return {
    version: DOCUMENT_VERSION,
    compression: { selectedPresetId: state.selectedPresetId, presets: state.presets },
    resize: { selectedPresetId: state.selectedResizePresetId, presets: state.resizePresets },
    upload: { providers: state.providers, selectedProviderId: state.selectedProviderId },
    workflows: { selectedWorkflowId: state.selectedWorkflowId, items: state.workflows },
    preferences,
    lastRun,
  }
}

export interface SaveChain {
  /** Queues a write of `snapshot`; resolves when this save has finished, failed or not. */
  save(snapshot: AppConfigFile): Promise<void>
}

/**
 * Saves run one after another. Each re-reads the file first, so it keeps the last-run
 * summary the file holds (unless the snapshot brings a newer one), and replaces everything else.
 */
export function createSaveChain(deps: PersistenceDeps): SaveChain {
  let tail: Promise<void> = Promise.resolve()
  return {
    save(snapshot) {
      tail = tail.then(async () => {
        try {
          const { document: current } = await loadDocument(deps)
          const doc = normalizeDocument({ ...snapshot, lastRun: snapshot.lastRun ?? current.lastRun }, deps.context())
          await writeDocument(deps, doc)
        } catch (error) {
          deps.log('Failed to save app config', error)
        }
      })
      return tail
    },
  }
}
