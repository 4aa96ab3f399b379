// Window-shell services the page uses besides the back-end commands: dialogs, window
// control, version, updater. They travel over the same bridge as commands, under names
// with the "shell:" prefix, so they never collide with the back end's command table.
import { invoke, listen } from '../ipc/client'
import type { Confirmation, FileFilter, FolderRequest, FoundUpdate, UpdateSource } from '../ipc/records'
import type { WindowChrome } from '../theme/theme'

export type { FileFilter, FoundUpdate, UpdateSource } from '../ipc/records'

/** Notices of a running download, in the order the shell sends them. */
export type DownloadNotice =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' }

export interface Updater {
  source(): Promise<UpdateSource>
  check(): Promise<FoundUpdate | null>
  downloadAndInstall(update: FoundUpdate, onNotice: (notice: DownloadNotice) => void): Promise<void>
  restart(): Promise<void>
}

export interface DropPosition {
  x: number
  y: number
}

/** Drag-and-drop of files onto the webview, as the shell reports it (positions in physical pixels). */
export type DragDropNotice =
  | { type: 'enter' }
  | { type: 'over'; position: DropPosition }
  | { type: 'drop'; paths: string[]; position: DropPosition }
  | { type: 'leave' }

export const SHELL_COMMANDS = {
  openFileDialog: 'shell:open_file_dialog',
  chooseDirectory: 'shell:choose_directory',
  askDialog: 'shell:ask_dialog',
  fileExists: 'shell:file_exists',
  startDragging: 'shell:start_dragging',
  scaleFactor: 'shell:scale_factor',
  setBackgroundColor: 'shell:set_background_color',
  setWindowChrome: 'shell:set_window_chrome',
  appVersion: 'shell:app_version',
  updaterSource: 'shell:updater_source',
  updaterCheck: 'shell:updater_check',
  updaterInstall: 'shell:updater_install',
  restart: 'shell:restart',
} as const

export const SHELL_EVENTS = {
  dragDrop: 'shell:drag-drop',
  updaterProgressPrefix: 'shell:updater-progress:',
} as const

export const shell = {
  /** One path, several, or null when cancelled. */
  openFileDialog: (options: { multiple: boolean; filters: FileFilter[] }) =>
    invoke(SHELL_COMMANDS.openFileDialog, options),
  chooseDirectory: (request: FolderRequest) => invoke(SHELL_COMMANDS.chooseDirectory, { ...request }),
  /** A warning with the asker's two buttons; true when OK was chosen. */
  ask: (question: Omit<Confirmation, 'kind'>) => invoke(SHELL_COMMANDS.askDialog, { ...question, kind: 'warning' }),
  fileExists: (path: string) => invoke(SHELL_COMMANDS.fileExists, { path }),
  startDragging: () => invoke(SHELL_COMMANDS.startDragging),
  scaleFactor: () => invoke(SHELL_COMMANDS.scaleFactor),
  setBackgroundColor: (color: string) => invoke(SHELL_COMMANDS.setBackgroundColor, { color }),
  /** The window buttons, menu bar, menus and frame in the page's colours. */
  setWindowChrome: (chrome: WindowChrome) => invoke(SHELL_COMMANDS.setWindowChrome, { ...chrome }),
  appVersion: () => invoke(SHELL_COMMANDS.appVersion),
  onDragDrop: (handler: (notice: DragDropNotice) => void) => listen<DragDropNotice>(SHELL_EVENTS.dragDrop, handler),
}

let nextDownload = 1

export const shellUpdater: Updater = {
  source: () => invoke(SHELL_COMMANDS.updaterSource),
  check: () => invoke(SHELL_COMMANDS.updaterCheck),
  async downloadAndInstall(update, onNotice) {
    const progressEvent = `${SHELL_EVENTS.updaterProgressPrefix}${nextDownload++}`
    const unlisten = await listen<DownloadNotice>(progressEvent, onNotice)
    try {
      await invoke(SHELL_COMMANDS.updaterInstall, { version: update.version, progressEvent })
    } finally {
      unlisten()
    }
  },
  restart: () => invoke(SHELL_COMMANDS.restart).then(() => undefined),
}
