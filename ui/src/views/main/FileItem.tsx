// One row of the image list: thumbnail with its state, sizes, progress, saving and the
// actions on the output. Each row reads its own entry, so a change redraws that row alone.
// The row is the list's one Tab stop; its buttons are reached from it with the arrow keys.
import { ArrowRight, Check, Copy, FolderOpen, Loader2, X } from 'lucide-react'
import { memo, useEffect, useRef, useState } from 'react'
import { DottedProgress } from '../../components/DottedProgress'
import { Menu } from '../../components/Menu'
import { formatBytes, formatSavings, savingsTone } from '../../format'
import { appStore, useApp, useT } from '../../page'
import type { FileEntry } from '../../store/state'
import { isFinished } from '../compare/compareEntries'
import { openCompare } from '../compare/compareStore'
import { prepareOpening } from '../compare/prepareView'
import { dragOutData } from './dragOut'
import { useThumbnailAddress } from './drawnThumbnails'
import { rowDescription } from './rowDescription'
import { rowNotes } from './rowNotes'
import { rowProgress } from './rowProgress'
import { sizeLimitNote } from './sizeLimitNote'

const UPLOAD_TONE = { uploading: 'accent', done: 'success', error: 'danger' } as const
const UPLOAD_TEXT = { uploading: 'files.uploading', done: 'files.uploaded', error: 'files.uploadFailed' } as const
// Made once: a row that redraws leaves its icons as they are.
const STATE_ICONS = {
  compressing: <Loader2 size={16} className="spin tone-accent" />,
  done: <Check size={17} strokeWidth={2.5} className="tone-success" />,
  error: <X size={17} strokeWidth={2.5} className="tone-danger" />,
}
const ARROW_ICON = <ArrowRight size={11} className="shrink-0" />
const COPY_ICON = <Copy size={14} />
const REVEAL_ICON = <FolderOpen size={14} />
/** The keys a row answers to besides moving: open the compare view, show the output in its folder. */
export const ROW_KEYS = { open: 'Enter', reveal: 'Control+Alt+O' } as const
/** How long the pointer rests on a finished row before its pictures start decoding, ahead of a click. */
const REST_MS = 150

function Thumbnail({ file }: { file: FileEntry }) {
  const address = useThumbnailAddress(file.thumbnail)
  return (
    <div className="relative size-10 shrink-0 overflow-hidden rounded-sm border border-app-border bg-app-bg-elevated">
      <img src={address} alt="" className="size-full object-cover" draggable={false} />
      {file.status !== 'pending' ? (
        <div
          data-testid="thumb-state"
          data-state={file.status}
          className="absolute inset-0 flex items-center justify-center"
          style={{ background: 'color-mix(in srgb, var(--app-bg) 58%, transparent)' }}
        >
          {STATE_ICONS[file.status]}
        </div>
      ) : null}
    </div>
  )
}

export interface RowPlace {
  index: number
  count: number
  /** Pixels from the top of the list. */
  top: number
  height: number
  /** The list's one tab stop. */
  tabStop: boolean
  /** Whether the row rises into place when it is made; a later change does not redraw it. */
  entering: boolean
}

const samePlace = (a: RowPlace, b: RowPlace) =>
  a.index === b.index && a.count === b.count && a.top === b.top && a.height === b.height && a.tabStop === b.tabStop

export const FileItem = memo(function FileItem({ index, count, top, height, tabStop, entering }: RowPlace) {
  const [rises] = useState(entering)
  const file = useApp((s) => s.files[index])
  const t = useT()
  const resting = useRef(0)
  const pointerOn = useRef(false)
  useEffect(() => () => clearTimeout(resting.current), [])
  if (!file) return null
  const bar = rowProgress(file)
  // The name written, when it is not the source's: another format, a naming rule, or a number
  // that keeps two outputs of one name apart.
  const outputName = file.savedPath?.slice(file.savedPath.lastIndexOf('/') + 1)
  const store = appStore.getState()
  const showSavings = file.status === 'done' && file.ratio !== undefined
  // A click on a finished row (not on one of its buttons) opens the compare view; the list opens
  // it for Enter and Space.
  const finished = isFinished(file)
  const descriptionId = `file-row-${index}-description`
  const limitNote = sizeLimitNote(file, t)

  return (
    <li
      data-testid="file-row"
      data-status={file.status}
      data-index={index}
      aria-posinset={index + 1}
      aria-setsize={count}
      aria-label={file.name}
      aria-describedby={descriptionId}
      aria-keyshortcuts={finished ? `${ROW_KEYS.open} ${ROW_KEYS.reveal}` : ROW_KEYS.reveal}
      tabIndex={tabStop ? 0 : -1}
      style={{ top, height }}
      className={`${rises ? 'row-enter ' : ''}group absolute inset-x-0 flex items-center gap-3 rounded-sm px-2 outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-app-accent ${finished ? 'cursor-pointer' : ''}`}
      onClick={finished ? (event) => {
        if (!(event.target as HTMLElement).closest('button, a, [role="menuitem"]')) openCompare(file.id, event.currentTarget)
      } : undefined}
      // A finished row the pointer rests on, or the keyboard reaches, is likely to be opened next:
      // its decodes start as a click's would (at low priority they queued behind the previous
      // image's score and made the click wait).
      // The focus a press gives the row adds nothing to the pointer's rest.
      onPointerEnter={() => {
        pointerOn.current = true
        if (finished) resting.current = window.setTimeout(() => prepareOpening(file.id), REST_MS)
      }}
      onPointerLeave={() => {
        pointerOn.current = false
        clearTimeout(resting.current)
      }}
      onFocus={finished ? () => pointerOn.current || prepareOpening(file.id) : undefined}
      // A finished row drags out as its output file (and an uploaded one as its link too).
      draggable={finished}
      onDragStart={finished ? (event) => {
        const data = dragOutData([file])
        if (!data) return event.preventDefault()
        event.dataTransfer.setData('text/uri-list', data.uriList)
        event.dataTransfer.setData('text/plain', data.text)
        event.dataTransfer.effectAllowed = 'copy'
      } : undefined}
    >
      <span id={descriptionId} hidden>
        {rowDescription(file, t)}
      </span>
      <Thumbnail file={file} />
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="truncate text-[13px] font-medium" title={file.path}>
          {file.name}
        </span>
        <div className="flex min-w-0 items-center gap-1.5 font-mono text-[11.5px] text-app-text-muted">
          <span className="shrink-0">{formatBytes(file.original_size)}</span>
          {file.status === 'done' && file.compressedSize !== undefined ? (
            <>
              {ARROW_ICON}
              <span className="shrink-0 text-app-text-secondary">{formatBytes(file.compressedSize)}</span>
              {outputName && outputName !== file.name ? (
                <span data-testid="output-name" className="min-w-0 truncate" title={file.savedPath}>
                  · {outputName}
                </span>
              ) : null}
            </>
          ) : null}
          {limitNote ? (
            <span data-testid="size-limit-note" data-over={limitNote.over} className={`min-w-0 truncate ${limitNote.over ? 'tone-warning' : ''}`} title={limitNote.text}>
              · {limitNote.text}
            </span>
          ) : null}
          {rowNotes(file).map((note) => (
            <span key={note.key} data-testid="row-note" className="min-w-0 truncate">
              · {t(note.key, note.params)}
            </span>
          ))}
          {file.status === 'error' ? (
            <span className="min-w-0 truncate tone-danger" title={file.error}>
              {t('files.failed')}
            </span>
          ) : null}
          {file.uploadStatus !== 'idle' ? (
            <span data-testid="upload-state" className="flex min-w-0 items-center gap-1.5">
              <span className="shrink-0">·</span>
              <span className={`shrink-0 tone-${UPLOAD_TONE[file.uploadStatus]}`}>{t(UPLOAD_TEXT[file.uploadStatus])}</span>
              <span className="min-w-0 truncate" title={file.uploadedUrl ?? file.uploadError}>
                {file.uploadedUrl ?? file.uploadError}
              </span>
            </span>
          ) : null}
        </div>
      </div>
      {bar ? (
        <div className="flex shrink-0 items-center gap-2" data-testid="row-progress">
          <DottedProgress
            percent={bar.percent}
            tone={bar.tone}
            pulsing={bar.pulsing}
            dots={16}
            label={bar.measured ? t('files.progressOf', { name: file.name }) : undefined}
          />
          <span className={`w-11 text-right font-mono text-[11.5px] tone-${bar.tone}`}>
            {bar.label === 'failed' ? t('files.failed') : `${bar.label.percent}%`}
          </span>
        </div>
      ) : null}
      <span
        data-testid="row-savings"
        aria-hidden={!showSavings}
        className={`w-14 shrink-0 text-right font-mono text-[12px] ${showSavings ? `tone-${savingsTone(file.ratio!)}` : 'invisible'}`}
      >
        {showSavings ? formatSavings(file.ratio!) : '-00.0%'}
      </span>
      <div className="flex w-[60px] shrink-0 justify-end gap-0.5">
        {file.uploadedUrl ? (
          <Menu
            label={t('files.copyLabel')}
            trigger={
              <button type="button" tabIndex={-1} className="btn btn-ghost btn-icon" aria-label={t('files.copyLabel')} title={t('files.copyLabel')}>
                {COPY_ICON}
              </button>
            }
            items={[
              { key: 'url', label: t('files.copyUrl'), onSelect: () => void store.copyUploadUrl(file.id) },
              { key: 'md', label: t('files.copyMarkdown'), onSelect: () => void store.copyUploadMarkdown(file.id) },
              { key: 'html', label: t('files.copyHtml'), onSelect: () => void store.copyUploadHtml(file.id) },
            ]}
          />
        ) : null}
        <button
          type="button"
          tabIndex={-1}
          className="btn btn-ghost btn-icon"
          aria-label={t('files.reveal')}
          aria-keyshortcuts={ROW_KEYS.reveal}
          title={t('files.reveal')}
          onClick={() => void store.revealFileInFolder(file.id)}
        >
          {REVEAL_ICON}
        </button>
      </div>
    </li>
  )
}, samePlace)
