// The image list with its count and, while compressing, the progress of the batch and a switch
// that keeps the images being compressed in view (the engine takes the largest first, wherever
// they are in the list). Only the rows in view (and a few around them) are in the document; the
// list is one Tab stop, always a row. The Up and Down arrows, Page Up/Down, Home and End move the
// focus from row to row, scrolling as needed; Enter or Space opens a row, Ctrl+Alt+O shows its
// output in its folder; Right and Left step through the row's buttons and back to the row.
import { LocateFixed } from 'lucide-react'
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react'
import { DottedProgress } from '../../components/DottedProgress'
import { useLatest } from '../../hooks/useLatest'
import { appStore, useApp, useListSummary, useT } from '../../page'
import { firstCompressingIndex } from '../../store/derived'
import type { FileEntry } from '../../store/state'
import { FileItem, ROW_KEYS } from './FileItem'
import { useVirtualRows } from './virtualRows'

const ROW_HEIGHT = 56
const ROW_PITCH = ROW_HEIGHT + 2
const LIST_INSET = 6
const OVERSCAN = 8
/** New rows rise into place for this long; rows that scroll into view do not. */
const ENTER_MS = 400

/** Whether the focus is somewhere that adding images must not take it from. */
const focusBusyElsewhere = () =>
  document.activeElement?.closest('[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], input, textarea') != null

/** The list shown now takes the focus to a row with this; null while no list is shown. */
let focusRow: ((index: number) => void) | null = null
/** Where images added while no list was shown begin: the list takes the focus there once made. */
let pendingFocus: number | null = null
// Images just added take the focus to the first of them, so the keyboard goes on from there.
appStore.subscribe((next, prev) => {
  if (next.files.length === 0) pendingFocus = null
  if (next.files.length <= prev.files.length || focusBusyElsewhere()) return
  if (focusRow) focusRow(prev.files.length)
  else pendingFocus ??= prev.files.length
})

/** The first index of the rows added last, while they are still entering. */
function useEnteringFrom(count: number): number {
  const previous = useRef(0)
  const [from, setFrom] = useState(0)
  useEffect(() => {
    const before = previous.current
    previous.current = count
    if (count <= before) return
    setFrom(before)
    const timer = setTimeout(() => setFrom(Infinity), ENTER_MS)
    return () => clearTimeout(timer)
  }, [count])
  return from
}

export function FileList({ onOpen }: { onOpen?: (file: FileEntry) => void }) {
  const t = useT()
  const count = useApp((s) => s.files.length)
  const compressing = useApp((s) => s.runPhase.step === 'compressing')
  const d = useListSummary()
  const showProgress = compressing && d.activeBatchTotalCount > 0

  const scroller = useRef<HTMLDivElement>(null)
  const [focusIndex, setFocusIndex] = useState(() => pendingFocus ?? 0)
  const tabStop = Math.min(focusIndex, count - 1)
  const rows = useVirtualRows(scroller, count, ROW_PITCH, LIST_INSET, OVERSCAN, tabStop)
  const enteringFrom = useEnteringFrom(count)
  const [following, setFollowing] = useState(false)
  const followed = useApp((s) => (following && s.runPhase.step === 'compressing' ? firstCompressingIndex(s.files) : -1))
  const scrollTo = useLatest(rows.scrollTo)
  useEffect(() => {
    if (followed >= 0) scrollTo.current(followed)
  }, [followed, scrollTo])
  // A row moved to by key (or added) is focused once it is in the document.
  const focusNext = useRef<number | null>(pendingFocus)
  useLayoutEffect(() => {
    const index = focusNext.current
    if (index === null) return
    focusNext.current = null
    scroller.current?.querySelector<HTMLElement>(`[data-index="${index}"]`)?.focus({ preventScroll: true })
  })

  const moveTo = (index: number) => {
    const next = Math.max(0, Math.min(count - 1, index))
    focusNext.current = next
    setFocusIndex(next)
    rows.scrollTo(next)
  }

  const latestMoveTo = useLatest(moveTo)
  useLayoutEffect(() => {
    pendingFocus = null
    // Called as the store changes: moved once the rows added are drawn.
    focusRow = (index) => requestAnimationFrame(() => latestMoveTo.current(index))
    return () => {
      focusRow = null
    }
  }, [latestMoveTo])

  const onKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    const row = (event.target as Element).closest<HTMLElement>('[data-index]')
    if (!row) return
    const at = Number(row.dataset.index)
    const page = Math.max(1, Math.floor((scroller.current?.clientHeight ?? 0) / ROW_PITCH) - 1)
    const moves: Record<string, number> = { ArrowDown: at + 1, ArrowUp: at - 1, PageDown: at + page, PageUp: at - page, Home: 0, End: count - 1 }
    // The row itself, then its buttons.
    const stops = [row, ...row.querySelectorAll<HTMLElement>('button')]
    const stop = stops.indexOf(event.target as HTMLElement)
    if (event.key in moves) {
      event.preventDefault()
      moveTo(moves[event.key]!)
    } else if ((event.key === 'ArrowRight' || event.key === 'ArrowLeft') && stop >= 0) {
      event.preventDefault()
      stops[Math.max(0, Math.min(stops.length - 1, stop + (event.key === 'ArrowRight' ? 1 : -1)))]!.focus()
    } else if (event.ctrlKey && event.altKey && event.key.toLowerCase() === ROW_KEYS.reveal.at(-1)!.toLowerCase()) {
      event.preventDefault()
      const file = appStore.getState().files[at]
      if (file) void appStore.getState().revealFileInFolder(file.id)
    } else if ((event.key === 'Enter' || event.key === ' ') && event.target === row && onOpen) {
      event.preventDefault()
      const file = appStore.getState().files[at]
      if (file) onOpen(file)
    }
  }

  return (
    <section className="surface flex min-h-0 flex-1 flex-col overflow-hidden">
      <header className="flex h-10 shrink-0 items-center justify-between border-b border-app-border px-4">
        <span data-testid="file-count" className="font-mono text-[12px] text-app-text-secondary">
          {t('files.count', { count })}
        </span>
        {showProgress ? (
          <div className="flex items-center gap-2.5">
            <button
              type="button"
              data-testid="follow-running"
              aria-pressed={following}
              onClick={() => setFollowing((on) => !on)}
              className={`btn btn-ghost btn-sm ${following ? 'tone-accent' : ''}`}
            >
              <LocateFixed size={13} />
              {t('files.followRunning')}
            </button>
            <div data-testid="batch-progress" className="flex items-center gap-2.5">
              <DottedProgress percent={d.activeBatchProgressPercent} tone="accent" dots={24} pulsing label={t('files.batchProgress')} />
              <span className="font-mono text-[11.5px] tone-accent">
                {t('files.compressionProgress', { percent: d.activeBatchProgressPercent })}
              </span>
            </div>
          </div>
        ) : null}
      </header>
      <div ref={scroller} data-testid="file-scroller" className="min-h-0 flex-1 overflow-y-auto">
        <ul
          aria-label={t('files.listLabel')}
          className="relative mx-1.5"
          style={{ height: rows.height }}
          onKeyDown={onKeyDown}
          onFocus={(event) => {
            const row = (event.target as Element).closest<HTMLElement>('[data-index]')
            if (row) setFocusIndex(Number(row.dataset.index))
          }}
        >
          {rows.indices.map((index) => (
            <FileItem
              key={index}
              index={index}
              count={count}
              top={LIST_INSET + index * ROW_PITCH}
              height={ROW_HEIGHT}
              tabStop={index === tabStop}
              entering={index >= enteringFrom}
            />
          ))}
        </ul>
      </div>
    </section>
  )
}
