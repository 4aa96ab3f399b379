// Every command the page can send over the bridge: its arguments and its reply. `invoke` is
// typed by this map, so a call with a wrong name, a missing or misspelt argument or a reply
// read as the wrong type does not compile; the browser tests' stand-in bridge implements the
// same map.
import type { UploadProviderConfigFile, WorkflowItemFile } from '../settings-model/types'
import type { WindowChrome } from '../theme/theme'
import type {
  BatchRequest,
  Confirmation,
  FolderRequest,
  CompressResult,
  FileFilter,
  FoundUpdate,
  LoadedImage,
  ProgressPayload,
  RenderedImage,
  RunListing,
  UploadProviderConnectionResult,
  UpdateSource,
  UndoOutcome,
  UploadTarget,
  ViewRegion,
} from './records'

type NoArgs = Record<never, never>

export interface Commands {
  /** One record per path, in order; a file that cannot be used carries the reason in `error`. */
  load_images: { args: { paths: string[] }; reply: LoadedImage[] }
  read_app_config: { args: NoArgs; reply: string | null }
  write_app_config: { args: { content: string }; reply: null }
  test_upload_provider_connection: { args: { provider: UploadProviderConfigFile }; reply: UploadProviderConnectionResult }
  compress_batch: { args: BatchRequest; reply: ProgressPayload[] }
  upload_batch: {
    args: { files: UploadTarget[]; provider: UploadProviderConfigFile; workflow: WorkflowItemFile; jobId: string }
    reply: null
  }
  cancel_batch: { args: { jobId: string }; reply: null }
  save_results: { args: { results: CompressResult[]; outputDir: string; overwrite: boolean; originalPaths: string[] }; reply: string[] }
  reveal_in_folder: { args: { path: string }; reply: null }
  /** The outcome of an upload from the clipboard as a notification; `link` goes on the clipboard. */
  notify_clipboard_upload: { args: { title: string; message: string; link?: string }; reply: null }
  /** Undoes the newest run that is not undone yet; fails when there is none. */
  undo_last_run: { args: NoArgs; reply: UndoOutcome }
  /** The runs kept for undo, newest first. */
  list_runs: { args: NoArgs; reply: RunListing[] }
  tray_pick_and_compress: { args: NoArgs; reply: null }
  quick_compress_paths: { args: { paths: string[] }; reply: null }
  render_image: { args: { path: string; scale: number; region: ViewRegion | null }; reply: RenderedImage }
  compare_images: { args: { original: string; output: string }; reply: { ssim: number } }
  prepare_view: { args: { paths: string[]; width: number; height: number; ahead: boolean }; reply: null }

  // Requests the window itself answers.
  /** One path, several, or null when cancelled. */
  'shell:open_file_dialog': { args: { title?: string; multiple: boolean; filters: FileFilter[] }; reply: string | string[] | null }
  /** Opens in `startIn` when that is a folder; a typed path is accepted too. */
  'shell:choose_directory': { args: FolderRequest; reply: string | null }
  /** True when the user chose the OK label. */
  'shell:ask_dialog': { args: Confirmation; reply: boolean }
  'shell:file_exists': { args: { path: string }; reply: boolean }
  'shell:start_dragging': { args: NoArgs; reply: null }
  'shell:scale_factor': { args: NoArgs; reply: number }
  'shell:set_background_color': { args: { color: string }; reply: null }
  'shell:set_window_chrome': { args: WindowChrome; reply: null }
  'shell:app_version': { args: NoArgs; reply: string }
  'shell:exit': { args: NoArgs; reply: null }
  'shell:restart': { args: NoArgs; reply: null }
  'shell:updater_source': { args: NoArgs; reply: UpdateSource }
  'shell:updater_check': { args: NoArgs; reply: FoundUpdate | null }
  'shell:updater_install': { args: { version: string; progressEvent: string }; reply: null }
}

export type CommandName = keyof Commands
export type CommandArgs<C extends CommandName> = Commands[C]['args']
export type CommandReply<C extends CommandName> = Commands[C]['reply']

/** Commands without arguments may be called without an argument object. */
type ArgsParameter<C extends CommandName> = keyof CommandArgs<C> extends never ? [args?: CommandArgs<C>] : [args: CommandArgs<C>]

export type Invoke = <C extends CommandName>(command: C, ...args: ArgsParameter<C>) => Promise<CommandReply<C>>

/** An implementation of every command, as a stand-in for the back end offers them. */
export type CommandHandlers = {
  [C in CommandName]: (args: CommandArgs<C>) => CommandReply<C> | Promise<CommandReply<C>>
}
