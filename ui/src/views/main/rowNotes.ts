// What a finished row says beside its sizes (the name written is shown apart): the frame taken of
// an animation, and a lossless JPEG recompression.
import type { TranslateParams } from '../../i18n/catalogue'
import type { FileEntry } from '../../store/state'

export interface RowNote {
  key: string
  params?: TranslateParams
}

export function rowNotes(f: Pick<FileEntry, 'status' | 'sourceFrames' | 'losslessRecompression'>): RowNote[] {
  if (f.status !== 'done') return []
  const notes: RowNote[] = []
  if (f.sourceFrames && f.sourceFrames > 1) notes.push({ key: 'files.firstFrameOf', params: { count: f.sourceFrames } })
  if (f.losslessRecompression) notes.push({ key: 'files.losslessRecompression' })
  return notes
}
