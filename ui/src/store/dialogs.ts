// The window's dialogs as the store's operations use them, and the folder chooser's request in
// the page's words.
import type { Confirmation, FolderRequest } from '../ipc/records'

export interface Dialogs {
  chooseDirectory(request: FolderRequest): Promise<string | null>
  fileExists(path: string): Promise<boolean>
  /** A warning with the two buttons named; true for OK. */
  ask(question: Omit<Confirmation, 'kind'>): Promise<boolean>
}

/** The folder chooser, opening in `startIn`, with a Select button. */
export const folderRequest = (t: (key: string) => string, startIn: string): FolderRequest => ({
  title: t('dialogs.selectFolder'),
  startIn,
  acceptLabel: t('dialogs.selectFolderAccept'),
  cancelLabel: t('dialogs.cancel'),
})
