// What a row's progress bar shows for each state of its entry.
import type { Tone } from '../../format'
import { PROGRESS_STAGE } from '../../ipc/records'
import type { FileEntry } from '../../store/state'

export interface RowProgress {
  percent: number
  /** A percentage, or the failure word. */
  label: { percent: number } | 'failed'
  tone: Tone
  pulsing: boolean
  /** Whether the bar tells progress; a failed image's full red bar does not (it never got to 100 %). */
  measured: boolean
}

/** Pending rows have no bar. A running row never shows 0 or 100 %: it has started and is not finished. */
export function rowProgress(f: Pick<FileEntry, 'status' | 'compressionProgress'>): RowProgress | null {
  switch (f.status) {
    case 'pending':
      return null
    case 'compressing': {
      const percent = f.compressionProgress === undefined ? PROGRESS_STAGE.decoding : Math.min(99, Math.max(1, Math.round(f.compressionProgress)))
      return { percent, label: { percent }, tone: 'accent', pulsing: true, measured: true }
    }
    case 'done':
      return { percent: 100, label: { percent: 100 }, tone: 'success', pulsing: false, measured: true }
    case 'error':
      return { percent: 100, label: 'failed', tone: 'danger', pulsing: false, measured: false }
  }
}
