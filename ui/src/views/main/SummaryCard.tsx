// The totals beside the list: sizes before and after, the saving, uploads and the outcome of
// the latest run, told with the workflow that run used.
import { ArrowRight, CircleCheck, Undo2 } from 'lucide-react'
import { formatBytes, formatSavings, savingsTone } from '../../format'
import { appStore, useApp, useListSummary, useT } from '../../page'
import type { UndoOutcome } from '../../ipc/records'
import { uploadStepOf } from '../../store/derived'

export function SummaryCard() {
  const t = useT()
  const d = useListSummary()
  const count = useApp((s) => s.totals.count)
  const step = useApp((s) => s.runPhase.step)
  const compressing = step === 'compressing'
  const uploading = step === 'uploading'
  const lastSaveStatus = useApp((s) => s.lastSaveStatus)
  const lastRun = useApp((s) => s.lastRun)
  const isUndoing = useApp((s) => s.isUndoing)
  const lastUndo = useApp((s) => s.lastUndo)
  const running = compressing || uploading
  const runUploads = lastRun !== null && uploadStepOf(lastRun.workflow) !== undefined
  const showUpload = runUploads && (d.uploadDoneCount > 0 || d.uploadErrorCount > 0 || uploading)
  const notStarted = count - d.doneCount - d.errorCount + (lastRun?.notUploaded ?? 0)

  return (
    <aside data-testid="summary" className="surface relative flex w-60 shrink-0 flex-col gap-4 overflow-hidden p-4">
      {running ? (
        <>
          <div className="absolute inset-x-0 top-0 h-[2px] bg-app-bg-elevated">
            <div className="h-full bg-app-accent transition-[width] duration-300" style={{ width: `${d.activeBatchProgressPercent}%` }} />
          </div>
          <span data-testid="summary-counter" className="absolute right-4 top-3 font-mono text-[11px] tone-accent">
            {d.activeBatchCompletedCount}/{d.activeBatchTotalCount}
          </span>
        </>
      ) : null}

      <div className="flex flex-col gap-1">
        <span className="eyebrow">{t('summary.total')}</span>
        {/* Once an image is done, both sides count finished images only: the sources still
            waiting or running have nothing to compare with yet. */}
        <div data-testid="summary-sizes" className="flex flex-wrap items-center gap-1.5 font-mono text-[13px]">
          <span>{formatBytes(d.doneCount > 0 ? d.doneOriginalSize : d.totalOriginalSize)}</span>
          {d.doneCount > 0 ? (
            <>
              <ArrowRight size={12} className="text-app-text-muted" />
              <span>{formatBytes(d.totalCompressedSize)}</span>
            </>
          ) : null}
        </div>
      </div>

      {d.doneCount > 0 ? (
        <div className="flex flex-col gap-1">
          <span data-testid="summary-savings" className={`font-mono text-[28px] leading-none tracking-tight tone-${savingsTone(d.savingsRatio)}`}>
            {formatSavings(d.savingsRatio)}
          </span>
          {/* The saving counts finished images only; until every image is done, the label says how many. */}
          <span data-testid="summary-saved-label" className="text-app-text-muted">
            {d.doneCount === count ? t('summary.saved') : t('summary.savedOfFinished', { count: d.doneCount })}
          </span>
        </div>
      ) : null}

      {showUpload ? (
        <div data-testid="summary-upload" className="flex flex-col gap-1 text-[12.5px]">
          <span className="eyebrow">{t('summary.upload')}</span>
          {d.uploadDoneCount > 0 ? <span className="tone-success">{t('summary.uploadDone', { count: d.uploadDoneCount })}</span> : null}
          {d.uploadErrorCount > 0 ? <span className="tone-danger">{t('summary.uploadFailed', { count: d.uploadErrorCount })}</span> : null}
          {uploading ? <span className="pulsing tone-accent">{t('workflows.actions.uploading')}</span> : null}
        </div>
      ) : null}

      <div className="mt-auto flex flex-col gap-1.5 text-[12.5px]">
        {compressing ? (
          <span data-testid="summary-in-progress" className="tone-accent">
            {t('summary.inProgress', { running: d.activeBatchRunningCount, waiting: d.activeBatchWaitingCount })}
          </span>
        ) : null}
        {!running && lastRun?.stopped && notStarted > 0 ? (
          <span data-testid="summary-stopped" className="tone-warning">
            {t('summary.stopped', { count: notStarted })}
          </span>
        ) : null}
        {d.overLimitCount > 0 ? (
          <span data-testid="summary-over-limit" className="tone-warning">
            {t('summary.overLimit', { count: d.overLimitCount })}
          </span>
        ) : null}
        {d.allDone && d.errorCount > 0 ? (
          <span data-testid="summary-partial" className="tone-warning">
            {t('summary.partialResult', { ok: d.doneCount - d.overLimitCount, failed: d.errorCount })}
          </span>
        ) : null}
        {lastSaveStatus === 'saved' && d.allDone ? (
          <span data-testid="summary-done" className="flex items-center gap-1.5 tone-success">
            <CircleCheck size={14} />
            {runUploads ? t('summary.doneUploaded') : t('summary.doneSaved')}
          </span>
        ) : null}
        {lastUndo ? <UndoReport outcome={lastUndo.outcome} error={lastUndo.error} /> : null}
        {!running && lastRun !== null && d.doneCount > 0 && !lastUndo ? (
          <button type="button" data-testid="undo-last-run" className="btn btn-secondary self-start" disabled={isUndoing}
            onClick={() => void appStore.getState().undoLastRun()}>
            <Undo2 size={13} />
            {isUndoing ? t('summary.undoing') : t('summary.undo')}
          </button>
        ) : null}
      </div>
    </aside>
  )
}

function UndoReport({ outcome, error }: { outcome: UndoOutcome | null; error: string | null }) {
  const t = useT()
  if (!outcome) return <span data-testid="summary-undo" className="tone-danger">{t('summary.undoFailed', { error: error ?? '' })}</span>
  return (
    <div data-testid="summary-undo" className="flex flex-col gap-1">
      <span className="tone-success">{t('summary.undone', { restored: outcome.restored, removed: outcome.removed })}</span>
      {outcome.left.length > 0 ? (
        <>
          <span className="tone-warning">{t('summary.undoLeft', { count: outcome.left.length })}</span>
          {outcome.left.map((file) => (
            <span key={file.path} className="truncate font-mono text-[11px] text-app-text-muted" title={`${file.path}: ${file.reason}`}>
              {file.path}: {file.reason}
            </span>
          ))}
        </>
      ) : null}
    </div>
  )
}
