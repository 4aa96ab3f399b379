// The compare view over the main screen: a finished image's original and output side by side
// with a split line, the zoom controls, both files' sizes, dimensions and formats, the saving and
// how alike the two look. Left and Right step through the finished images, Esc closes; an image
// without an output to compare says why instead.
import { ChevronLeft, ChevronRight, Info, Minus, Plus, X } from 'lucide-react'
import { useCallback, useEffect, useRef, useState } from 'react'
import { formatBytes, formatSavings, savingsTone } from '../../format'
import { errorText, type Invoke } from '../../ipc/client'
import { useApp, useT } from '../../page'
import type { FileEntry } from '../../store/state'
import { sizeLimitNote } from '../main/sizeLimitNote'
import { CompareStage, type OutputFacts, type StageControls } from './CompareStage'
import type { Size } from './viewport'
import './compare.css'
import { compareCase, isFinished, neighbour } from './compareEntries'
import { closeCompare, openCompare, restoreFocus, useCompareOpenId } from './compareStore'
import { prepareNeighbours } from './prepareView'

type Score = { state: 'pending' } | { state: 'done'; ssim: number } | { state: 'failed'; error: string }

const extensionOf = (path: string) => path.slice(path.lastIndexOf('.') + 1).toUpperCase()
/** Formats written without a quality setting. */
const WITHOUT_QUALITY = new Set(['tiff', 'bmp'])
const dimensions = (size: { width: number; height: number }) => `${size.width} × ${size.height}`

/** `invoke` reaches the back end for the pictures and the score. */
export function CompareView({ invoke }: { invoke: Invoke }) {
  const openId = useCompareOpenId()
  const entry = useApp((s) => (openId ? s.files.find((f) => f.id === openId) : undefined))
  // The split stays where it was left when stepping to another image.
  const [split, setSplit] = useState(0.5)
  useEffect(() => {
    if (openId && !entry) closeCompare()  // the list was cleared under it
    if (!openId) restoreFocus()
  }, [openId, entry])
  if (!entry) return null
  return <CompareDialog key={entry.id} invoke={invoke} entry={entry} split={split} onSplit={setSplit} />
}

function CompareDialog({ invoke, entry, split, onSplit }: { invoke: Invoke; entry: FileEntry; split: number; onSplit(split: number): void }) {
  const t = useT()
  const files = useApp((s) => s.files)
  const finished = files.filter(isFinished)
  const position = finished.findIndex((f) => f.id === entry.id) + 1
  const previous = neighbour(files, entry.id, -1)
  const next = neighbour(files, entry.id, 1)
  const shown = compareCase(entry)
  const stage = useRef<StageControls>(null)
  const dialog = useRef<HTMLDivElement>(null)
  const [zoom, setZoom] = useState<{ zoom: number; fit: boolean } | null>(null)
  const [output, setOutput] = useState<OutputFacts | null>(null)
  const [score, setScore] = useState<Score>({ state: 'pending' })
  const [failure, setFailure] = useState<string | null>(null)

  useEffect(() => {
    dialog.current?.focus()
  }, [])

  const go = useCallback((to: FileEntry | null) => {
    if (to) openCompare(to.id)
  }, [])

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return
      const controls = stage.current
      switch (event.key) {
        case 'Escape': closeCompare(); break
        case 'ArrowLeft': go(previous); break
        case 'ArrowRight': go(next); break
        case '+': case '=': controls?.step(1); break
        case '-': case '_': controls?.step(-1); break
        case '0': controls?.zoomTo('fit'); break
        case '1': controls?.zoomTo(1); break
        case '2': controls?.zoomTo(2); break
        default: return
      }
      event.preventDefault()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [go, previous, next])

  // The score needs both whole images decoded; it is asked for once the first frame is up, so
  // it never delays it (and the decodes it waits for serve the 100 % tiles too). Then the images
  // either side are decoded ahead for the stage's size, so stepping to them is quick.
  const outputPath = shown.kind === 'compare' ? shown.output : null
  const onReady = useCallback((stageSize: Size) => {
    if (outputPath === null) return
    invoke('compare_images', { original: entry.path, output: outputPath }).then(
      (reply) => setScore({ state: 'done', ssim: reply.ssim }),
      (error: unknown) => setScore({ state: 'failed', error: errorText(error) }),
    )
    prepareNeighbours([previous, next], stageSize)
  }, [invoke, entry.path, outputPath, previous, next])

  const zoomPercent = zoom ? `${Math.round(zoom.zoom * 100)}%` : '–'
  const canZoom = shown.kind === 'compare' && failure === null
  return (
    <div
      ref={dialog}
      role="dialog"
      aria-modal="true"
      aria-label={t('compare.title', { name: entry.name })}
      tabIndex={-1}
      data-testid="compare-view"
      data-case={shown.kind}
      className="overlay-enter fixed inset-x-0 bottom-0 z-40 flex flex-col bg-background outline-none"
      style={{ top: 'var(--app-titlebar-height)' }}
    >
      <header className="flex h-11 shrink-0 items-center gap-1.5 border-b border-app-border px-3">
        <button type="button" className="btn btn-ghost btn-icon" aria-label={t('compare.previous')} title={t('compare.previous')}
          disabled={!previous} onClick={() => go(previous)} data-testid="compare-previous">
          <ChevronLeft size={15} />
        </button>
        <button type="button" className="btn btn-ghost btn-icon" aria-label={t('compare.next')} title={t('compare.next')}
          disabled={!next} onClick={() => go(next)} data-testid="compare-next">
          <ChevronRight size={15} />
        </button>
        <span className="min-w-0 truncate text-[13px] font-medium" title={entry.path} data-testid="compare-name">{entry.name}</span>
        <span className="shrink-0 font-mono text-[11.5px] text-app-text-muted">
          {t('compare.position', { index: position, count: finished.length })}
        </span>
        <div className="flex-1" />
        <div className="flex shrink-0 items-center gap-0.5" role="group" aria-label={t('compare.zoom')}>
          <button type="button" className="btn btn-ghost btn-icon" aria-label={t('compare.zoomOut')} title={t('compare.zoomOut')}
            disabled={!canZoom} onClick={() => stage.current?.step(-1)}>
            <Minus size={14} />
          </button>
          <span className="w-12 text-center font-mono text-[11.5px] text-app-text-secondary" data-testid="compare-zoom" aria-live="polite">
            {canZoom ? zoomPercent : '–'}
          </span>
          <button type="button" className="btn btn-ghost btn-icon" aria-label={t('compare.zoomIn')} title={t('compare.zoomIn')}
            disabled={!canZoom} onClick={() => stage.current?.step(1)}>
            <Plus size={14} />
          </button>
          <button type="button" className="btn btn-ghost btn-sm" aria-pressed={zoom?.fit ?? false} title={t('compare.zoomFitHint')}
            disabled={!canZoom} onClick={() => stage.current?.zoomTo('fit')}>
            {t('compare.zoomFit')}
          </button>
          <button type="button" className="btn btn-ghost btn-sm font-mono" title={t('compare.zoom100Hint')}
            disabled={!canZoom} onClick={() => stage.current?.zoomTo(1)}>
            100%
          </button>
          <button type="button" className="btn btn-ghost btn-sm font-mono" title={t('compare.zoom200Hint')}
            disabled={!canZoom} onClick={() => stage.current?.zoomTo(2)}>
            200%
          </button>
        </div>
        <button type="button" className="btn btn-ghost btn-icon" aria-label={t('compare.close')} title={t('compare.close')}
          onClick={closeCompare} data-testid="compare-close">
          <X size={15} />
        </button>
      </header>

      {shown.kind === 'compare' && failure === null ? (
        <CompareStage
          ref={stage}
          invoke={invoke}
          original={{ path: shown.original, width: entry.width, height: entry.height }}
          output={shown.output}
          split={split}
          onSplit={onSplit}
          onZoom={(value, fit) => setZoom({ zoom: value, fit })}
          onOutput={setOutput}
          onReady={onReady}
          onError={setFailure}
          labels={{ original: t('compare.original'), output: t('compare.output'), split: t('compare.split') }}
        />
      ) : (
        <NotCompared entry={entry} failure={failure} />
      )}

      <footer className="grid shrink-0 grid-cols-[1fr_1fr_auto_auto] items-stretch gap-x-5 border-t border-app-border px-4 py-2 font-mono text-[11.5px]">
        <Fact label={t('compare.original')} testid="compare-original-facts">
          <span>{formatBytes(entry.original_size)}</span>
          <span className="text-app-text-muted">{dimensions(entry)} · {entry.format.toUpperCase()}</span>
        </Fact>
        <Fact label={t('compare.output')} testid="compare-output-facts">
          {entry.status === 'done' && entry.compressedSize !== undefined ? <span>{formatBytes(entry.compressedSize)}</span> : <span>–</span>}
          <span className="text-app-text-muted">
            {output ? `${dimensions(output)} · ${output.format.toUpperCase()}` : entry.tempPath ? extensionOf(entry.tempPath) : ''}
            {output && entry.outputQuality !== undefined && !WITHOUT_QUALITY.has(output.format)
              ? ` · ${t('compare.quality', { value: entry.outputQuality })}`
              : ''}
          </span>
          <LimitFact entry={entry} />
        </Fact>
        <Fact label={t('compare.saving')} testid="compare-saving">
          {entry.status === 'done' && entry.ratio !== undefined ? (
            <span className={`tone-${savingsTone(entry.ratio)}`}>{formatSavings(entry.ratio)}</span>
          ) : (
            <span>–</span>
          )}
        </Fact>
        <SimilarityFact score={shown.kind === 'compare' && failure === null ? score : null} />
      </footer>
    </div>
  )
}

/** The size limit's outcome where the output's own facts do not tell it: kept, or over. */
function LimitFact({ entry }: { entry: FileEntry }) {
  const t = useT()
  const note = sizeLimitNote(entry, t)
  if (!note || entry.sizeLimit?.state === 'fits') return null
  return (
    <span data-testid="compare-size-limit" className={`truncate ${note.over ? 'tone-warning' : 'text-app-text-muted'}`} title={note.text}>
      {note.text}
    </span>
  )
}

function Fact({ label, testid, children }: { label: string; testid: string; children: React.ReactNode }) {
  return (
    <div className="flex min-w-0 flex-col gap-0.5" data-testid={testid}>
      <span className="eyebrow">{label}</span>
      <div className="flex min-w-0 flex-wrap gap-x-2 truncate">{children}</div>
    </div>
  )
}

function SimilarityFact({ score }: { score: Score | null }) {
  const t = useT()
  const value =
    score === null ? '–'
    : score.state === 'pending' ? t('compare.measuring')
    : score.state === 'failed' ? t('compare.noScore')
    : score.ssim.toFixed(4)
  return (
    <div className="compare-hint-anchor relative flex min-w-0 flex-col gap-0.5" data-testid="compare-similarity">
      <span className="eyebrow flex items-center gap-1">
        {t('compare.similarity')}
        <button type="button" className="compare-hint-button" aria-label={t('compare.similarityExplained')} aria-describedby="compare-similarity-hint">
          <Info size={11} />
        </button>
      </span>
      <span data-testid="compare-ssim" data-state={score?.state} title={score?.state === 'failed' ? score.error : undefined}>{value}</span>
      <span id="compare-similarity-hint" role="tooltip" className="compare-hint">
        {t('compare.similarityHint')}
      </span>
    </div>
  )
}

function NotCompared({ entry, failure }: { entry: FileEntry; failure: string | null }) {
  const t = useT()
  const shown = compareCase(entry)
  const [title, text, tone] =
    failure !== null ? [t('compare.loadFailedTitle'), failure, 'danger']
    : shown.kind === 'failed' ? [t('compare.failedTitle'), shown.error || t('compare.failedText'), 'danger']
    : shown.kind === 'kept' ? [t('compare.keptTitle'), t('compare.keptText'), 'warning']
    : [t('compare.replacedTitle'), t('compare.replacedText'), 'warning']
  return (
    <div className="flex min-h-0 flex-1 items-center justify-center p-8" data-testid="compare-notice">
      <div className="surface-raised flex max-w-[440px] flex-col gap-2 p-5">
        <span className={`text-[14px] font-semibold tone-${tone}`}>{title}</span>
        <span className="text-app-text-secondary">{text}</span>
      </div>
    </div>
  )
}
