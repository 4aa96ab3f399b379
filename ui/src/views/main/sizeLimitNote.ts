// What an image's row and the compare view's footer say about the run's size limit: the quality
// chosen (and the dimensions when the image was shrunk), that the source was kept, or plainly
// that the limit could not be reached.
import { formatDecimalBytes } from '../../format'
import type { Translate } from '../../i18n/catalogue'
import type { FileEntry } from '../../store/state'

export interface SizeLimitNote {
  text: string
  over: boolean
}

export function sizeLimitNote(f: FileEntry, t: Translate): SizeLimitNote | null {
  const limit = f.sizeLimit
  if (!limit || f.status !== 'done') return null
  const values = { limit: formatDecimalBytes(limit.limit), size: formatDecimalBytes(f.compressedSize ?? 0), quality: limit.quality ?? 0, width: limit.width ?? 0, height: limit.height ?? 0 }
  if (limit.state === 'kept') return { text: t('files.sizeLimit.kept', values), over: false }
  if (limit.state === 'over') return { text: t(limit.quality === null ? 'files.sizeLimit.overNoQuality' : 'files.sizeLimit.over', values), over: true }
  const shrunk = limit.width !== null && limit.height !== null
  const key = limit.quality === null ? 'files.sizeLimit.shrunk' : shrunk ? 'files.sizeLimit.fitsShrunk' : 'files.sizeLimit.fits'
  return { text: t(key, values), over: false }
}
