// What a finished row says beside its sizes: the name actually written when it is not the
// source's (the format changed its extension), the frame taken of an animation, and a lossless
// JPEG recompression.
import type { TranslateParams } from '../../i18n/catalogue'
import type { FileEntry } from '../../store/state'

export interface RowNote {
  key: string
  params?: TranslateParams
}

function lastComponent(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1)
}

export function rowNotes(f: Pick<FileEntry, 'status' | 'name' | 'tempPath' | 'sourceFrames' | 'losslessRecompression'>): RowNote[] {
  if (f.status !== 'done') return []
  const notes: RowNote[] = []
  const written = f.tempPath ? lastComponent(f.tempPath) : ''
  if (written && written !== f.name) notes.push({ key: 'files.writtenAs', params: { name: written } })
  if (f.sourceFrames && f.sourceFrames > 1) notes.push({ key: 'files.firstFrameOf', params: { count: f.sourceFrames } })
  if (f.losslessRecompression) notes.push({ key: 'files.losslessRecompression' })
  return notes
}
