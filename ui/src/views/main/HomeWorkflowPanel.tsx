// The active workflow on the main screen: its steps as a flow, the link to edit it, the
// run button and the switcher between workflows.
import { ArrowRight, Loader2, Scaling, Settings, Shrink, Square, Upload, Zap } from 'lucide-react'
import { useLayoutEffect, useRef, type KeyboardEvent } from 'react'
import { errorText } from '../../ipc/client'
import { appStore, useActiveRecords, useApp, useListSummary, useNames, useT } from '../../page'
import { providerSettingsHash, workflowSettingsHash } from '../../routing/settingsQuery'
import { BUILT_IN_GROUPS, displayName, resizeDescription, workflowName } from '../../settings-model/names'
import type { WorkflowStepFile } from '../../settings-model/types'
import { providerGap } from '../../store/derived'

function FlowCell({ label, value, warn, icon }: { label: string; value: string; warn: boolean; icon: React.ReactNode }) {
  return (
    <div data-testid="flow-cell" className="flex min-w-0 flex-1 items-center gap-2.5 rounded-sm border border-app-border bg-app-bg-elevated px-2.5 py-2">
      <span className="flex size-7 shrink-0 items-center justify-center rounded-sm bg-card text-app-text-secondary">{icon}</span>
      <div className="flex min-w-0 flex-col">
        <span className="eyebrow">{label}</span>
        <span className={`truncate text-[12.5px] font-medium ${warn ? 'tone-warning' : ''}`} title={value}>
          {value}
        </span>
      </div>
    </div>
  )
}

function useFlowCells() {
  const t = useT()
  const names = useNames()
  const d = useActiveRecords()
  const resizePresets = useApp((s) => s.resizePresets)
  const presets = useApp((s) => s.presets)
  const providers = useApp((s) => s.providers)
  return d.activeWorkflow.steps.map((step: WorkflowStepFile) => {
    switch (step.type) {
      case 'resize': {
        const preset = resizePresets.find((p) => p.id === step.presetId)
        return { key: step.id, icon: <Scaling size={14} />, label: t('workflows.resizeLabel'),
          value: preset ? resizeDescription(preset, names) : t('workflows.missingResizePreset'), warn: !preset }
      }
      case 'compression': {
        const preset = presets.find((p) => p.id === step.presetId) ?? d.activePreset
        return { key: step.id, icon: <Shrink size={14} />, label: t('workflows.presetLabel'),
          value: displayName(preset, BUILT_IN_GROUPS.compression, names), warn: false }
      }
      case 'upload': {
        const provider = providers.find((p) => p.id === step.providerId)
        return { key: step.id, icon: <Upload size={14} />, label: t('workflows.providerLabel'),
          value: provider ? provider.name : t('workflows.providerMissing'), warn: !provider }
      }
    }
  })
}

/**
 * Asks the back end to stop the running batch; Esc on the main screen does the same. Its label
 * is its only name: a tooltip would outlive the button (the window's tooltip stays where the
 * pointer rests, over the run button that takes its place). It takes the focus from the run
 * button that started the run (disabled now), and hands it to the list when the run ends.
 */
function StopButton() {
  const t = useT()
  const stopping = useApp((s) => 'stopping' in s.runPhase && s.runPhase.stopping)
  const label = stopping ? t('workflows.actions.stopping') : t('workflows.actions.stop')
  const button = useRef<HTMLButtonElement>(null)
  useLayoutEffect(() => {
    const node = button.current
    const active = document.activeElement
    if (!active || active === document.body || active.matches('[data-testid="run-button"]')) node?.focus()
    return () => {
      // Still in the document here: the focus must not fall to the page when it goes.
      if (document.activeElement !== node) return
      requestAnimationFrame(() => document.querySelector<HTMLElement>('[data-testid="file-row"][tabindex="0"]')?.focus())
    }
  }, [])
  return (
    <button
      ref={button}
      type="button"
      data-testid="stop-button"
      aria-label={t('workflows.actions.stop')}
      // Not disabled while stopping: a disabled button would drop the focus to the page.
      aria-disabled={stopping}
      onClick={() => void appStore.getState().stopRun()}
      className="btn btn-secondary shrink-0 aria-disabled:opacity-45"
    >
      <Square size={12} fill="currentColor" />
      {label}
    </button>
  )
}

/** Starts the run on the pending images, and stops it while it runs; hidden once every image has finished. */
export function RunButton({ className = '' }: { className?: string }) {
  const t = useT()
  const d = useActiveRecords()
  const list = useListSummary()
  const step = useApp((s) => s.runPhase.step)
  const compressing = step === 'compressing'
  const uploading = step === 'uploading'
  const running = compressing || uploading
  if (!running && (!list.hasFiles || list.allDone)) return null
  const busy = step !== 'idle'
  const label = compressing
    ? t('workflows.actions.compressing')
    : uploading
      ? t('workflows.actions.uploading')
      : d.requiresUpload
        ? t('workflows.actions.runUpload')
        : t('sidebar.startCompression')
  const icon = busy ? <Loader2 size={14} className="spin" /> : d.requiresUpload ? <Upload size={14} /> : <Zap size={14} />
  // A button that cannot be pressed says why, and where to fix it.
  const gap = d.requiresUpload ? providerGap(d.activeProvider) : null
  return (
    <div className={`flex flex-wrap gap-2 ${className}`}>
      <button
        type="button"
        data-testid="run-button"
        aria-describedby={gap ? 'run-blocked' : undefined}
        disabled={busy || !d.workflowReady}
        onClick={() =>
          appStore.getState().runActiveWorkflow().catch((error: unknown) => console.error('Failed to run workflow', errorText(error)))
        }
        className="btn btn-accent flex-1"
      >
        {icon}
        {label}
      </button>
      {running ? <StopButton /> : null}
      {gap && !busy ? (
        <p id="run-blocked" data-testid="run-blocked" className="w-full text-[12px] tone-warning">
          {t(`workflows.notReady.${gap}`, { provider: d.activeProvider?.name ?? '' })}{' '}
          <a href={d.activeProvider ? providerSettingsHash(d.activeProvider.id) : workflowSettingsHash(d.activeWorkflow.id)} className="underline">
            {t('workflows.notReady.fix')}
          </a>
        </p>
      ) : null}
    </div>
  )
}

export function HomeWorkflowPanel({ showRun = true }: { showRun?: boolean }) {
  const t = useT()
  const names = useNames()
  const d = useActiveRecords()
  const workflows = useApp((s) => s.workflows)
  const selectedWorkflowId = useApp((s) => s.selectedWorkflowId)
  const cells = useFlowCells()
  // Before the first load the store has no workflows: the built-in ones are shown then.
  const listed = workflows.length > 0 ? workflows : [d.activeWorkflow]
  const selected = workflows.length > 0 ? selectedWorkflowId : d.activeWorkflow.id
  // One Tab stop, the chosen workflow; the arrow keys move to the next or previous one and choose it.
  const chooseByArrow = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key]
    const radios = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="radio"]')]
    const at = radios.indexOf(event.target as HTMLElement)
    if (step === undefined || at < 0 || radios.length === 0) return
    event.preventDefault()
    const next = radios[(at + step + radios.length) % radios.length]!
    next.focus()
    void appStore.getState().selectWorkflow(next.dataset.workflowId!)
  }

  return (
    <section data-testid="workflow-panel" className="flex flex-col gap-3">
      <div className="flex items-start gap-2">
        <div data-testid="workflow-flow" className="flex min-w-0 flex-1 items-center gap-1.5">
          {cells.map((cell, i) => (
            <div key={cell.key} className="contents">
              {i > 0 ? <ArrowRight size={13} className="shrink-0 text-app-text-soft" /> : null}
              <FlowCell label={cell.label} value={cell.value} warn={cell.warn} icon={cell.icon} />
            </div>
          ))}
        </div>
        <a href={workflowSettingsHash(d.activeWorkflow.id)} className="btn btn-ghost btn-sm mt-2.5 shrink-0">
          <Settings size={13} />
          {t('workflows.configure')}
        </a>
      </div>
      {showRun ? <RunButton className="w-full" /> : null}
      <div className="flex flex-col gap-1.5">
        <span className="eyebrow">{t('sidebar.workflow')}</span>
        <div className="flex flex-wrap gap-1.5" role="radiogroup" aria-label={t('sidebar.workflow')} onKeyDown={chooseByArrow}>
          {listed.map((w, i) => {
            const active = w.id === selected
            const tabStop = active || (i === 0 && !listed.some((other) => other.id === selected))
            return (
              <button
                key={w.id}
                type="button"
                role="radio"
                aria-checked={active}
                tabIndex={tabStop ? 0 : -1}
                data-testid="workflow-choice"
                data-workflow-id={w.id}
                onClick={() => void appStore.getState().selectWorkflow(w.id)}
                className={`inline-flex h-7 items-center gap-2 rounded-pill border px-3 text-[12.5px] transition-colors ${
                  active
                    ? 'border-app-border-strong bg-app-bg-elevated text-app-text'
                    : 'border-app-border text-app-text-secondary hover:bg-accent hover:text-app-text'
                }`}
              >
                <span className={`size-1.5 rounded-full ${active ? 'bg-app-accent' : 'bg-app-text-soft opacity-40'}`} />
                <span className="max-w-48 truncate">{workflowName(w, names)}</span>
                <span className="font-mono text-[11px] text-app-text-muted">{w.steps.length}</span>
              </button>
            )
          })}
        </div>
      </div>
    </section>
  )
}
