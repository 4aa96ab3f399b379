// The online-update flow: check, download and install with progress, restart. A copy installed
// by the system's package manager is updated by it: the flow then stays in `managed`.
import { createStore, type StoreApi } from 'zustand/vanilla'
import { errorText } from '../ipc/client'
import type { FoundUpdate, Updater, UpdateSource } from '../shell/services'

export type UpdatePhase = 'idle' | 'checking' | 'latest' | 'available' | 'downloading' | 'ready' | 'error' | 'managed'

/** A catalogue text with its parameters, or a failure text shown as it is. */
export type StatusMessage = { key: string; params?: Record<string, string> } | { text: string } | null

export interface UpdateState {
  phase: UpdatePhase
  message: StatusMessage
  update: FoundUpdate | null
  version: string
  notes: string
  percent: number
}

export interface UpdateMachine {
  state: StoreApi<UpdateState>
  /** Asks once who updates this copy; enters `managed` when it is the package manager. */
  readSource(): Promise<void>
  check(): Promise<void>
  downloadAndInstall(): Promise<void>
  restart(): Promise<void>
}

export function createUpdateMachine(updater: Updater): UpdateMachine {
  const state = createStore<UpdateState>()(() => ({
    phase: 'idle',
    message: null,
    update: null,
    version: '',
    notes: '',
    percent: 0,
  }))
  const fail = (error: unknown) => state.setState({ phase: 'error', message: { text: errorText(error) } })
  let source: Promise<UpdateSource> | null = null
  // True (and `managed` entered) when the package manager updates this copy.
  const managed = async () => {
    source ??= updater.source().catch((): UpdateSource => 'self')
    if ((await source) !== 'package-manager') return false
    state.setState({ phase: 'managed', message: { key: 'updates.packageManaged' }, update: null })
    return true
  }

  return {
    state,
    async readSource() {
      await managed()
    },
    async check() {
      if (await managed()) return
      state.setState({ phase: 'checking', message: null, version: '', notes: '', update: null, percent: 0 })
      try {
        const update = await updater.check()
        if (!update) {
          state.setState({ phase: 'latest', message: { key: 'updates.updateLatest' } })
          return
        }
        state.setState({
          phase: 'available',
          update,
          version: update.version,
          notes: update.body ?? '',
          message: { key: 'updates.updateAvailable', params: { version: update.version } },
        })
      } catch (error) {
        fail(error)
      }
    },
    async downloadAndInstall() {
      const { update } = state.getState()
      if (!update || (await managed())) return
      state.setState({ phase: 'downloading', message: null, percent: 0 })
      let contentLength = 0
      let downloaded = 0
      try {
        await updater.downloadAndInstall(update, (notice) => {
          if (notice.event === 'Started') {
            contentLength = notice.contentLength ?? 0
            downloaded = 0
          } else if (notice.event === 'Progress') {
            downloaded += notice.chunkLength
          } else if (contentLength > 0) {
            downloaded = contentLength
          }
          state.setState({ percent: contentLength > 0 ? Math.round((downloaded / contentLength) * 100) : 0 })
        })
        state.setState({ phase: 'ready', message: { key: 'updates.updateReady' } })
      } catch (error) {
        fail(error)
      }
    },
    async restart() {
      try {
        await updater.restart()
      } catch (error) {
        fail(error)
      }
    },
  }
}
