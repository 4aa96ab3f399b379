// What a row of the image list says beyond its name, for a screen reader: the state, the sizes,
// the saving, what a size limit chose, a failure's reason and the upload's outcome, which the row shows in colour, in
// figures without words, or only in a tooltip.
import { formatBytes, formatSavings } from '../../format'
import type { Translate } from '../../i18n/catalogue'
import type { FileEntry } from '../../store/state'
import { rowProgress } from './rowProgress'
import { sizeLimitNote } from './sizeLimitNote'

const UPLOAD_STATE = { uploading: 'files.uploading', done: 'files.uploaded', error: 'files.uploadFailed' } as const

export function rowDescription(f: FileEntry, t: Translate): string {
  const size = formatBytes(f.original_size)
  const parts: string[] = []
  switch (f.status) {
    case 'pending':
      parts.push(t('files.describePending', { size }))
      break
    case 'compressing':
      parts.push(t('files.describeCompressing', { percent: rowProgress(f)?.percent ?? 0, size }))
      break
    case 'done':
      parts.push(
        f.compressedSize === undefined || f.ratio === undefined
          ? t('files.describeDone', { from: size, to: '-', saving: '-' })
          : t('files.describeDone', { from: size, to: formatBytes(f.compressedSize), saving: formatSavings(f.ratio) }),
      )
      {
        const note = sizeLimitNote(f, t)
        if (note) parts.push(note.text)
      }
      break
    case 'error':
      parts.push(t('files.describeFailed', { reason: f.error ?? '' }))
      break
  }
  if (f.uploadStatus !== 'idle') {
    // A failed upload says why; an address is read from the row itself.
    const state = t(UPLOAD_STATE[f.uploadStatus])
    parts.push(f.uploadStatus === 'error' && f.uploadError ? t('files.describeUpload', { state, detail: f.uploadError }) : state)
  }
  return parts.join('; ')
}
