// The window's dialogs as the store's operations use them, and the folder chooser's request in
// the page's words.
import type { Confirmation, FolderRequest } from '../ipc/records'

export interface Dialogs {
  chooseDirectory(request: FolderRequest): Promise<string | null>
  fileExists(path: string): Promise<boolean>
  /** A warning with the two buttons named; true for OK. */
  ask(question: Omit<Confirmation, 'kind'>): Promise<boolean>
}

/** The folder that holds `path`. */
export const folderOf = (path: string) => {
  const at = path.lastIndexOf('/')
  return at > 0 ? path.slice(0, at) : '/'
}

/** The folder chooser, opening in `startIn`, with a Select button; an output folder unless `title` says otherwise. */
export const folderRequest = (t: (key: string) => string, startIn: string, title = 'dialogs.selectFolder'): FolderRequest => ({
  title: t(title),
  startIn,
  acceptLabel: t('dialogs.selectFolderAccept'),
  cancelLabel: t('dialogs.cancel'),
})
