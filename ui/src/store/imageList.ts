// The image list as the store holds it: entries in order, their positions, and totals kept up
// to date entry by entry, so a run's events cost what they change and never a recount.
import type { ActiveBatch, FileEntry, ImageListState, ListTotals } from './state'

const NO_TOTALS: ListTotals = Object.freeze({
  count: 0,
  compressingCount: 0,
  doneCount: 0,
  errorCount: 0,
  overLimitCount: 0,
  uploadDoneCount: 0,
  uploadErrorCount: 0,
  originalSize: 0,
  doneOriginalSize: 0,
  compressedSize: 0,
  runningProgress: 0,
})

const NO_BATCH: ActiveBatch = Object.freeze({ ids: new Set<string>(), totals: NO_TOTALS })

/** Counts one entry into (`sign` 1) or out of (-1) `t`; every total follows this one rule. */
function count(t: ListTotals, f: FileEntry, sign: 1 | -1): void {
  const done = f.status === 'done'
  t.count += sign
  if (f.status === 'compressing') {
    t.compressingCount += sign
    t.runningProgress += sign * (f.compressionProgress ?? 0)
  }
  if (done) t.doneCount += sign
  if (f.status === 'error') t.errorCount += sign
  if (done && f.sizeLimit?.state === 'over') t.overLimitCount += sign
  if (f.uploadStatus === 'done') t.uploadDoneCount += sign
  if (f.uploadStatus === 'error') t.uploadErrorCount += sign
  t.originalSize += sign * f.original_size
  if (done) t.doneOriginalSize += sign * f.original_size
  if (done && f.compressedSize !== undefined) t.compressedSize += sign * f.compressedSize
}

/** `t` with `files` counted in: one copy of the totals however many files. */
function withCounted(t: ListTotals, files: readonly FileEntry[]): ListTotals {
  const next = { ...t }
  for (const f of files) count(next, f, 1)
  return next
}

function replaced(t: ListTotals, before: FileEntry, after: FileEntry): ListTotals {
  const next = { ...t }
  count(next, before, -1)
  count(next, after, 1)
  return next
}

export const totalsOf = (files: readonly FileEntry[]): ListTotals => withCounted(NO_TOTALS, files)

export function emptyList(): ImageListState {
  return { files: [], positions: new Map(), totals: NO_TOTALS, activeBatch: NO_BATCH, rejectedFiles: [] }
}

export function appended(s: ImageListState, entries: readonly FileEntry[]): Partial<ImageListState> {
  if (entries.length === 0) return {}
  const positions = new Map(s.positions)
  entries.forEach((f, i) => positions.set(f.id, s.files.length + i))
  return { files: s.files.concat(entries), positions, totals: withCounted(s.totals, entries) }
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
