// The image list as the store holds it: entries in order, their positions, and totals kept up
// to date entry by entry, so a run's events cost what they change and never a recount.
import type { ActiveBatch, FileEntry, ImageListState, ListTotals } from './state'

const NO_TOTALS: ListTotals = Object.freeze({
  count: 0,
  doneCount: 0,
  errorCount: 0,
  uploadDoneCount: 0,
  uploadErrorCount: 0,
  originalSize: 0,
  doneOriginalSize: 0,
  compressedSize: 0,
})

const NO_BATCH: ActiveBatch = Object.freeze({ ids: new Set<string>(), totals: NO_TOTALS })

/** `t` with one entry counted in (`sign` 1) or out (-1); every total follows this one rule. */
function counted(t: ListTotals, f: FileEntry, sign: 1 | -1): ListTotals {
  const done = f.status === 'done'
  return {
    count: t.count + sign,
    doneCount: t.doneCount + (done ? sign : 0),
    errorCount: t.errorCount + (f.status === 'error' ? sign : 0),
    uploadDoneCount: t.uploadDoneCount + (f.uploadStatus === 'done' ? sign : 0),
    uploadErrorCount: t.uploadErrorCount + (f.uploadStatus === 'error' ? sign : 0),
    originalSize: t.originalSize + sign * f.original_size,
    doneOriginalSize: t.doneOriginalSize + (done ? sign * f.original_size : 0),
    compressedSize: t.compressedSize + (done && f.compressedSize !== undefined ? sign * f.compressedSize : 0),
  }
}

const replaced = (t: ListTotals, before: FileEntry, after: FileEntry) => counted(counted(t, before, -1), after, 1)

export const totalsOf = (files: readonly FileEntry[]): ListTotals => files.reduce((t, f) => counted(t, f, 1), NO_TOTALS)

export function emptyList(): ImageListState {
  return { files: [], positions: new Map(), totals: NO_TOTALS, activeBatch: NO_BATCH, rejectedFiles: [] }
}

export function appended(s: ImageListState, entries: readonly FileEntry[]): Partial<ImageListState> {
  if (entries.length === 0) return {}
  const positions = new Map(s.positions)
  entries.forEach((f, i) => positions.set(f.id, s.files.length + i))
  return { files: [...s.files, ...entries], positions, totals: entries.reduce((t, f) => counted(t, f, 1), s.totals) }
}

export function withBatch(batch: readonly FileEntry[]): Partial<ImageListState> {
  return { activeBatch: { ids: new Set(batch.map((f) => f.id)), totals: totalsOf(batch) } }
}

export const withoutBatch = (): Partial<ImageListState> => ({ activeBatch: NO_BATCH })

/**
 * Applies `changes` in order to the entries of `only` (others are skipped) with one copy of
 * the list; null when none applied.
 */
export function changed<T extends { id: string }>(
  s: ImageListState,
  only: ReadonlySet<string>,
  changes: readonly T[],
  change: (f: FileEntry, c: T) => FileEntry,
): Partial<ImageListState> | null {
  let files: FileEntry[] | null = null
  let { totals } = s
  let batchTotals = s.activeBatch.totals
  for (const c of changes) {
    const at = only.has(c.id) ? s.positions.get(c.id) : undefined
    if (at === undefined) continue
    files ??= s.files.slice()
    const before = files[at]!
    const after = change(before, c)
    files[at] = after
    totals = replaced(totals, before, after)
    if (s.activeBatch.ids.has(c.id)) batchTotals = replaced(batchTotals, before, after)
  }
  if (!files) return null
  return { files, totals, activeBatch: batchTotals === s.activeBatch.totals ? s.activeBatch : { ids: s.activeBatch.ids, totals: batchTotals } }
}
