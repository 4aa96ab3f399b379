// Which images the compare view can show, and what it shows for each: the two pictures, or why
// there is no output to compare with.
import type { FileEntry } from '../../store/state'

export type CompareCase =
  | { kind: 'compare'; original: string; output: string }
  /** Compression failed: nothing was written. */
  | { kind: 'failed'; error: string }
  /** The output was not smaller, so the original's own bytes were written. */
  | { kind: 'kept' }
  /** The output was written over the original, which is gone. */
  | { kind: 'replaced' }

export const isFinished = (f: FileEntry) => f.status === 'done' || f.status === 'error'

export function compareCase(f: FileEntry): CompareCase {
  if (f.status !== 'done' || !f.tempPath) return { kind: 'failed', error: f.error ?? '' }
  // The only way a finished output has exactly the original's size: the non-growing rule kept it.
  if (f.compressedSize === f.original_size) return { kind: 'kept' }
  if (f.tempPath === f.path) return { kind: 'replaced' }
  return { kind: 'compare', original: f.path, output: f.tempPath }
}

/** The finished image before (-1) or after (1) the one with `id`, in list order; null at either end. */
export function neighbour(files: readonly FileEntry[], id: string, direction: -1 | 1): FileEntry | null {
  const finished = files.filter(isFinished)
  const at = finished.findIndex((f) => f.id === id)
  if (at < 0) return null
  return finished[at + direction] ?? null
}
