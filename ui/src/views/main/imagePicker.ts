// The pickers shared by the empty drop area, the list's bottom bar and the menu. Whatever is
// picked goes to the intake as it is: it lists the images and names every other path with why.
import { translate } from '../../i18n/catalogue'
import { errorText } from '../../ipc/client'
import { shell } from '../../shell/services'
import { folderOf, folderRequest } from '../../store/dialogs'
import { appStore } from '../../page'

/** The back end's format registry names the same extensions; a C++ test keeps the two equal. */
export const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'jpe', 'jfif', 'png', 'webp', 'avif', 'jxl', 'tiff', 'tif', 'bmp', 'heic', 'heif', 'hif', 'gif']

async function add(paths: string[]): Promise<void> {
  if (paths.length > 0) await appStore.getState().handleDroppedImages(paths)
}

export async function openImagePicker(): Promise<void> {
  try {
    const picked = await shell.openFileDialog({
      multiple: true,
      filters: [{ name: translate('dropzone.dialogFilterName'), extensions: IMAGE_EXTENSIONS }],
    })
    if (picked !== null) await add(Array.isArray(picked) ? picked : [picked])
  } catch (error) {
    console.error('Failed to add images', errorText(error))
  }
}

/** A folder's images, at every depth (a file chooser cannot pick files and folders at once). */
export async function openFolderPicker(): Promise<void> {
  try {
    // Beside the images listed last, where the next folder is likely to be.
    const last = appStore.getState().files.at(-1)?.path
    const folder = await shell.chooseDirectory(folderRequest(translate, last ? folderOf(last) : '', 'dialogs.addFolderTitle'))
    if (typeof folder === 'string') await add([folder])
  } catch (error) {
    console.error('Failed to add a folder', errorText(error))
  }
}

/** Paths dropped on the window while the list shows (the empty screen's drop area takes its own). */
export function addDroppedPaths(paths: string[]): void {
  add(paths).catch((error: unknown) => console.error('Failed to add images', errorText(error)))
}
