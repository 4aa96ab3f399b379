// The image picker shared by the empty drop area, the "Add more" button and the menu.
import { translate } from '../../i18n/catalogue'
import { errorText } from '../../ipc/client'
import { shell } from '../../shell/services'
import { imagesStore } from '../../page'

export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'tif', 'tiff', 'avif']

export async function openImagePicker(): Promise<void> {
  try {
    const picked = await shell.openFileDialog({
      multiple: true,
      filters: [{ name: translate('dropzone.dialogFilterName'), extensions: IMAGE_EXTENSIONS }],
    })
    if (picked === null) return
    await imagesStore.getState().handleDroppedImages(Array.isArray(picked) ? picked : [picked])
  } catch (error) {
    console.error('Failed to add images', errorText(error))
  }
}
