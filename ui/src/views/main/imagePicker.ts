// The image picker shared by the empty drop area, the "Add more" button and the menu, and
// the extension rule for dropped and picked paths.
import { translate } from '../../i18n/catalogue'
import { errorText } from '../../ipc/client'
import { shell } from '../../shell/services'
import { appStore } from '../../page'

export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'tif', 'tiff', 'avif']

export function hasImageExtension(path: string): boolean {
  const lower = path.toLowerCase()
  return IMAGE_EXTENSIONS.some((ext) => lower.endsWith(`.${ext}`))
}

/** `onlyImages`: the drop area's picker also drops any path without an image extension. */
export async function openImagePicker(onlyImages = false): Promise<void> {
  try {
    const picked = await shell.openFileDialog({
      multiple: true,
      filters: [{ name: translate('dropzone.dialogFilterName'), extensions: IMAGE_EXTENSIONS }],
    })
    if (picked === null) return
    let paths = Array.isArray(picked) ? picked : [picked]
    if (onlyImages) paths = paths.filter(hasImageExtension)
    if (paths.length === 0) return
    await appStore.getState().handleDroppedImages(paths)
  } catch (error) {
    console.error('Failed to add images', errorText(error))
  }
}
