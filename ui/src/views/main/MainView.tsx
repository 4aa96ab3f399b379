// The main screen at `#/`: the drop area and workflow over the dot grid while the list is
// empty; the list, the summary and the bottom bar with the workflow drawer once it is not.
import { ArrowLeftRight, ChevronDown, FolderPlus, Plus, Settings, Trash2 } from 'lucide-react'
import { useEffect, useRef, useState, type KeyboardEvent } from 'react'
import { useDragDropNotices } from '../../hooks/useDragDropNotices'
import { appStore, invoke, useActiveRecords, useApp, useNames, useT } from '../../page'
import { SETTINGS_HASH } from '../../routing/route'
import { workflowName } from '../../settings-model/names'
import { DropZone } from './DropZone'
import { EmptyStateBackdrop } from './EmptyStateBackdrop'
import { FileList } from './FileList'
import { HomeWorkflowPanel, RunButton } from './HomeWorkflowPanel'
import { addDroppedPaths, openFolderPicker, openImagePicker } from './imagePicker'
import { CompareView } from '../compare/CompareView'
import { isFinished } from '../compare/compareEntries'
import { openCompare, useCompareOpenId } from '../compare/compareStore'
import { RejectedFiles } from './RejectedFiles'
import { SummaryCard } from './SummaryCard'

function Header({ hasFiles }: { hasFiles: boolean }) {
  const t = useT()
  return (
    <header className="relative z-10 flex h-11 shrink-0 items-center justify-end gap-1 px-4">
      <h1 data-view-heading tabIndex={-1} className="sr-only">
        {t('app.name')}
      </h1>
      {hasFiles ? (
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => appStore.getState().clearAll()}>
          <Trash2 size={13} />
          {t('files.clear')}
        </button>
      ) : null}
      <a href={SETTINGS_HASH} className="btn btn-ghost btn-sm">
        <Settings size={13} />
        {t('app.settings')}
      </a>
    </header>
  )
}

function EmptyScreen() {
  const t = useT()
  const [dragging, setDragging] = useState(false)
  const [burst, setBurst] = useState(0)
  return (
    <>
      <EmptyStateBackdrop dragging={dragging} burst={burst} />
      <div className="relative flex min-h-0 flex-1 flex-col items-center justify-center gap-4 overflow-y-auto px-8 pb-10">
        <div className="flex w-full max-w-[560px] flex-col gap-4">
          <DropZone dragging={dragging} onDragging={setDragging} onBurst={() => setBurst((n) => n + 1)} />
          <button type="button" className="btn btn-ghost btn-sm self-center" data-testid="add-folder" onClick={() => void openFolderPicker()}>
            <FolderPlus size={13} />
            {t('dropzone.addFolder')}
          </button>
          <div className="surface-raised p-4" style={{ background: 'color-mix(in srgb, var(--card) 88%, transparent)' }}>
            <HomeWorkflowPanel />
          </div>
        </div>
      </div>
    </>
  )
}

/** Esc stops a running batch, unless it is closing a menu or dialog. */
function useEscapeStopsRun() {
  const running = useApp((s) => s.runPhase.step === 'compressing' || s.runPhase.step === 'uploading')
  useEffect(() => {
    if (!running) return
    const onKey = (event: globalThis.KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : null
      if (event.key !== 'Escape' || event.defaultPrevented || target?.closest('[role="menu"], [role="dialog"], [role="alertdialog"], [role="listbox"]')) return
      void appStore.getState().stopRun()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [running])
}

/** Files and folders dropped on the list are added to it. */
function useDropsAddToList() {
  useDragDropNotices((notice) => {
    if (notice.type === 'drop') addDroppedPaths(notice.paths)
  })
}

function ListScreen() {
  const t = useT()
  const names = useNames()
  const d = useActiveRecords()
  const [drawerOpen, setDrawerOpen] = useState(false)
  const drawerSwitch = useRef<HTMLButtonElement>(null)
  useEscapeStopsRun()
  // Esc closes an open drawer before it would stop a run; the focus goes back to its switch.
  const closeDrawerOnEscape = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Escape' || !drawerOpen || event.defaultPrevented) return
    if ((event.target as Element).closest('[role="menu"], [role="dialog"], [role="alertdialog"], [role="listbox"]')) return
    event.preventDefault()
    setDrawerOpen(false)
    drawerSwitch.current?.focus()
  }
  useDropsAddToList()
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 px-4 pb-4" onKeyDown={closeDrawerOnEscape}>
      <div className="relative flex min-h-0 flex-1 gap-3">
        <FileList
          onOpen={(file) => {
            if (isFinished(file)) openCompare(file.id, document.activeElement instanceof HTMLElement ? document.activeElement : undefined)
          }}
        />
        <SummaryCard />
        {/* The drawer slides up from behind the bottom bar; closed, it is out of sight and out of reach. */}
        <div className="pointer-events-none absolute inset-0 overflow-hidden">
          <div
            id="workflow-drawer"
            data-testid="workflow-drawer"
            data-open={drawerOpen || undefined}
            aria-hidden={!drawerOpen}
            inert={!drawerOpen}
            className={`drawer surface-raised absolute inset-x-0 bottom-0 p-4 transition-transform duration-[240ms] ${drawerOpen ? 'pointer-events-auto' : 'pointer-events-none'}`}
            style={{
              transform: drawerOpen ? 'none' : 'translateY(calc(100% + 0.75rem))',
              transitionTimingFunction: 'cubic-bezier(0.22, 1, 0.36, 1)',
              background: 'var(--popover)',
            }}
          >
            {/* One run button at a time: the drawer's while it is open, the bar's otherwise. */}
            <HomeWorkflowPanel showRun={drawerOpen} />
          </div>
        </div>
      </div>
      <footer className="surface flex h-12 shrink-0 items-center gap-2 px-2.5">
        <button type="button" className="btn btn-secondary" onClick={() => void openImagePicker()}>
          <Plus size={14} />
          {t('dropzone.addMore')}
        </button>
        <button type="button" className="btn btn-ghost" data-testid="add-folder" onClick={() => void openFolderPicker()}>
          <FolderPlus size={14} />
          {t('dropzone.addFolder')}
        </button>
        <div className="flex-1" />
        <button
          ref={drawerSwitch}
          type="button"
          aria-expanded={drawerOpen}
          aria-controls="workflow-drawer"
          data-testid="workflow-switch"
          onClick={() => setDrawerOpen((open) => !open)}
          className="btn btn-ghost max-w-72"
        >
          <ArrowLeftRight size={14} />
          <span>{t('workflows.switch')}</span>
          <span className="truncate font-normal text-app-text-muted">· {workflowName(d.activeWorkflow, names)}</span>
          <ChevronDown size={14} className={`transition-transform ${drawerOpen ? 'rotate-180' : ''}`} />
        </button>
        {drawerOpen ? null : <RunButton />}
      </footer>
    </div>
  )
}

export function MainView() {
  const hasFiles = useApp((s) => s.files.length > 0)
  const comparing = useCompareOpenId() !== null
  return (
    <>
      <main className="relative flex h-full flex-col" style={{ paddingTop: 'var(--app-titlebar-height)' }} inert={comparing}>
        <Header hasFiles={hasFiles} />
        <RejectedFiles />
        {hasFiles ? <ListScreen /> : <EmptyScreen />}
      </main>
      <CompareView invoke={invoke} />
    </>
  )
}
