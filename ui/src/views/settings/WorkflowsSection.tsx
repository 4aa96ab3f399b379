// Workflows: a name and up to three steps (resize, compression, upload), each with its settings.
import { ArrowRight, ExternalLink, Plus, Scaling, Shrink, Trash2, Upload } from 'lucide-react'
import type { ReactNode } from 'react'
import { useShallow } from 'zustand/react/shallow'
import { Select } from '../../components/Select'
import { Switch } from '../../components/Switch'
import { appStore, useApp, useNames, useT } from '../../page'
import { BUILT_IN_GROUPS, displayName, resizeDescription, stepLabel, workflowName } from '../../settings-model/names'
import { OUTPUT_FORMATS, type FilenameStrategy, type WorkflowItemFile, type WorkflowStepFile } from '../../settings-model/types'
import { Field, RecordCard, SectionHeading, TextField } from './parts'
import { qualityLabel } from './PresetsSection'
import { useSettingsView } from './settingsViewApi'

const UPLOAD_STRATEGIES: FilenameStrategy[] = ['original', 'timestamped', 'random']
const STEP_ICONS = { resize: <Scaling size={14} />, compression: <Shrink size={14} />, upload: <Upload size={14} /> }

function Slot({ index, children }: { index: number; children: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-1.5">
      <span className="font-mono text-[10.5px] text-app-text-soft">0{index}</span>
      {children}
    </div>
  )
}

function StepButton({ step, label, selected, onSelect, onDelete }: { step: WorkflowStepFile; label: string; selected: boolean; onSelect: () => void; onDelete?: () => void }) {
  const t = useT()
  return (
    <div
      data-testid={`step-${step.type}`}
      data-selected={selected || undefined}
      className={`group relative flex h-12 items-center gap-2 rounded-sm border px-2.5 transition-colors ${selected ? 'border-app-accent bg-app-bg-elevated' : 'border-app-border bg-card hover:border-app-border-strong'}`}
      style={selected ? { boxShadow: '0 0 0 1px var(--app-accent)' } : undefined}
    >
      <button type="button" onClick={onSelect} aria-pressed={selected} className="flex min-w-0 flex-1 items-center gap-2 rounded-sm text-left">
        <span className={selected ? 'tone-accent' : 'text-app-text-secondary'}>{STEP_ICONS[step.type]}</span>
        <span className="truncate text-[12.5px] font-medium">{label}</span>
      </button>
      {onDelete ? (
        <button type="button" onClick={onDelete} title={t('settings.presets.delete')} aria-label={t('settings.presets.delete')}
          className="flex size-5 shrink-0 items-center justify-center rounded-sm text-app-text-muted hover:bg-accent hover:text-app-danger">
          <Trash2 size={12} />
        </button>
      ) : null}
    </div>
  )
}

function AddStepButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" onClick={onClick}
      className="flex h-12 items-center justify-center gap-1.5 rounded-sm border border-dashed border-app-border-strong text-[12.5px] text-app-text-muted transition-colors hover:border-app-accent hover:text-app-accent">
      <Plus size={13} />
      {label}
    </button>
  )
}

function WorkflowForm({ workflow, selectedStepId, selectStep }: { workflow: WorkflowItemFile; selectedStepId: string | undefined; selectStep: (id: string) => void }) {
  const t = useT()
  const names = useNames()
  const view = useSettingsView()
  const presets = useApp((s) => s.presets)
  const resizePresets = useApp((s) => s.resizePresets)
  const providers = useApp((s) => s.providers)
  const selectedProviderId = useApp((s) => s.selectedProviderId)
  const store = appStore.getState()
  const w = (key: string, params?: Record<string, string | number>) => t(`settings.workflows.${key}`, params)
  const sources = { presets, resizePresets, providers }

  const resize = workflow.steps.find((s) => s.type === 'resize')
  const compression = workflow.steps.find((s) => s.type === 'compression')
  const upload = workflow.steps.find((s) => s.type === 'upload')
  const shown = workflow.steps.find((s) => s.id === selectedStepId) ?? compression ?? workflow.steps[0]
  const nameId = `workflow-${workflow.id}-name`

  const addUpload = () => {
    if (providers.length === 0) return view.goTo('providers')
    const providerId = providers.some((p) => p.id === selectedProviderId) ? selectedProviderId : providers[0]!.id
    selectStep(store.addUploadStepToWorkflow(workflow.id, providerId))
  }
  const removeStep = (type: 'resize' | 'upload') => {
    void (type === 'resize' ? store.removeResizeStepFromWorkflow(workflow.id) : store.removeUploadStepFromWorkflow(workflow.id))
    if (compression) selectStep(compression.id)
  }

  return (
    <>
      <Field title={w('nameTitle')} description={w('nameDescription')} htmlFor={nameId}>
        <TextField id={nameId} value={workflowName(workflow, names)} placeholder={w('namePlaceholder')}
          onChange={(name) => void store.updateWorkflowName(workflow.id, name)} />
      </Field>

      <div className="flex flex-col gap-2">
        <span className="text-[12.5px] font-medium">{w('flowLabel')}</span>
        <div data-testid="workflow-slots" className="flex items-end gap-2">
          <Slot index={1}>
            {resize ? (
              <StepButton step={resize} label={stepLabel(resize, sources, names)} selected={shown?.id === resize.id}
                onSelect={() => selectStep(resize.id)} onDelete={() => removeStep('resize')} />
            ) : (
              <AddStepButton label={w('addResizeButton')} onClick={() => selectStep(store.addResizeStepToWorkflow(workflow.id))} />
            )}
          </Slot>
          <ArrowRight size={14} className="mb-4 shrink-0 text-app-text-soft" />
          <Slot index={2}>
            {compression ? (
              <StepButton step={compression} label={stepLabel(compression, sources, names)} selected={shown?.id === compression.id}
                onSelect={() => selectStep(compression.id)} />
            ) : null}
          </Slot>
          <ArrowRight size={14} className="mb-4 shrink-0 text-app-text-soft" />
          <Slot index={3}>
            {upload ? (
              <StepButton step={upload} label={stepLabel(upload, sources, names)} selected={shown?.id === upload.id}
                onSelect={() => selectStep(upload.id)} onDelete={() => removeStep('upload')} />
            ) : (
              <AddStepButton label={w('addUploadButton')} onClick={addUpload} />
            )}
          </Slot>
        </div>
      </div>

      {shown ? (
        <div data-testid="step-config" className="flex flex-col gap-4 rounded-sm border border-app-border bg-app-bg-elevated/50 p-3.5">
          <div className="flex flex-col gap-0.5">
            <span className="eyebrow">{w('stepConfigTitle')}</span>
            <span className="font-medium">{stepLabel(shown, sources, names)}</span>
            <span className="text-[12px] text-app-text-muted">
              {shown.type === 'resize' ? w('resizeDescription') : shown.type === 'compression' ? w('presetDescription') : w('uploadDescription')}
            </span>
          </div>
          {shown.type === 'resize' ? (() => {
            const preset = resizePresets.find((p) => p.id === shown.presetId)
            return (
              <>
                <Field title={w('resizePresetTitle')}>
                  <div className="flex items-center gap-2">
                    <Select label={w('resizePresetTitle')} placeholder={w('resizePresetPlaceholder')} value={preset ? preset.id : ''}
                      onChange={(id) => void store.setWorkflowResizePreset(workflow.id, id)} className="flex-1"
                      options={resizePresets.map((p) => ({ value: p.id, label: displayName(p, BUILT_IN_GROUPS.resize, names) }))} />
                    <button type="button" className="btn btn-ghost" disabled={!preset} onClick={() => preset && view.goTo('resizePresets', preset.id)}>
                      <ExternalLink size={13} />
                      {w('editResizePreset')}
                    </button>
                  </div>
                </Field>
                <Field title={w('resizePresetSummaryTitle')}>
                  <span className="font-mono text-[12.5px]">{preset ? resizeDescription(preset, names) : t('workflows.missingResizePreset')}</span>
                </Field>
                <div>
                  <button type="button" className="btn btn-ghost hover:text-app-danger" onClick={() => removeStep('resize')}>
                    <Trash2 size={13} />
                    {w('removeResize')}
                  </button>
                </div>
              </>
            )
          })() : null}
          {shown.type === 'compression' ? (() => {
            const preset = presets.find((p) => p.id === shown.presetId)
            return (
              <>
                <Field title={w('presetTitle')}>
                  <div className="flex items-center gap-2">
                    <Select label={w('presetTitle')} placeholder={w('presetPlaceholder')} value={preset ? preset.id : ''}
                      onChange={(id) => void store.setWorkflowCompressionPreset(workflow.id, id)} className="flex-1"
                      options={presets.map((p) => ({ value: p.id, label: displayName(p, BUILT_IN_GROUPS.compression, names) }))} />
                    <button type="button" className="btn btn-ghost" disabled={!preset} onClick={() => preset && view.goTo('presets', preset.id)}>
                      <ExternalLink size={13} />
                      {w('editPreset')}
                    </button>
                  </div>
                </Field>
                <Field title={w('outputOptionsTitle')}>
                  <div data-testid="output-options" className="flex flex-wrap gap-1.5">
                    {preset ? (
                      <>
                        <span className="chip">{(OUTPUT_FORMATS as readonly string[]).includes(preset.output_format) ? t(`compression.format.${preset.output_format}`) : preset.output_format}</span>
                        <span className="chip">{qualityLabel(preset.quality, t)}</span>
                        <span className="chip">{t(`compression.outputMode.${preset.output_mode}`)}</span>
                      </>
                    ) : (
                      <span className="chip tone-warning">{t('workflows.missingPreset')}</span>
                    )}
                  </div>
                </Field>
              </>
            )
          })() : null}
          {shown.type === 'upload' ? (
            <>
              <Field title={w('providerTitle')}>
                <div className="flex items-center gap-2">
                  <Select label={w('providerTitle')} placeholder={w('providerPlaceholder')}
                    value={providers.some((p) => p.id === shown.providerId) ? shown.providerId : ''}
                    onChange={(providerId) => void store.updateUploadStep(workflow.id, { providerId })} className="flex-1"
                    options={providers.map((p) => ({ value: p.id, label: p.name }))} />
                  <button type="button" className="btn btn-ghost" disabled={!shown.providerId}
                    onClick={() => {
                      void store.selectProvider(shown.providerId)
                      view.goTo('providers', shown.providerId)
                    }}>
                    <ExternalLink size={13} />
                    {w('editProvider')}
                  </button>
                </div>
              </Field>
              <div className="grid grid-cols-2 gap-4">
                <Field title={w('filenameStrategyTitle')}>
                  <Select label={w('filenameStrategyTitle')} placeholder={w('filenameStrategyPlaceholder')} value={shown.filenameStrategy}
                    onChange={(filenameStrategy) => void store.updateUploadStep(workflow.id, { filenameStrategy })} className="w-full"
                    options={UPLOAD_STRATEGIES.map((s) => ({ value: s, label: t(`workflows.filename.${s}`) }))} />
                </Field>
                <Field title={w('pathTemplateTitle')} description={w('pathTemplateDescription')} htmlFor={`workflow-${workflow.id}-path`}>
                  <TextField id={`workflow-${workflow.id}-path`} mono value={shown.pathTemplate} placeholder={w('pathTemplatePlaceholder')}
                    onChange={(pathTemplate) => void store.updateUploadStep(workflow.id, { pathTemplate })} />
                </Field>
              </div>
              <div>
                <button type="button" className="btn btn-ghost hover:text-app-danger" onClick={() => removeStep('upload')}>
                  <Trash2 size={13} />
                  {w('removeUpload')}
                </button>
              </div>
            </>
          ) : null}
        </div>
      ) : null}
    </>
  )
}

export function WorkflowsSection() {
  const t = useT()
  const names = useNames()
  const workflows = useApp((s) => s.workflows)
  const selectedWorkflowId = useApp((s) => s.selectedWorkflowId)
  const sources = useApp(useShallow((s) => ({ presets: s.presets, resizePresets: s.resizePresets, providers: s.providers })))
  const view = useSettingsView()
  const store = appStore.getState()

  return (
    <div className="flex flex-col gap-4">
      <SectionHeading
        title={t('settings.sections.workflows')}
        description={t('settings.workflows.description')}
        action={
          <button type="button" className="btn btn-primary" onClick={() => view.created('workflow', store.createWorkflow())}>
            <Plus size={14} />
            {t('settings.workflows.add')}
          </button>
        }
      />
      <div className="flex flex-col gap-2.5">
        {workflows.map((workflow) => (
          <RecordCard
            key={workflow.id}
            kind="workflow"
            id={workflow.id}
            title={workflowName(workflow, names)}
            subtitle={`${t('settings.workflows.flowLabel')} · ${workflow.steps.map((s) => stepLabel(s, sources, names)).join(' → ')}`}
            expanded={view.expanded.workflow === workflow.id}
            onToggle={() => view.toggle('workflow', workflow.id)}
            onDelete={() => view.requestDelete('workflow', workflow.id)}
            deleteDisabled={workflows.length <= 1}
            extra={
              <label className="flex shrink-0 items-center gap-2 text-[12px] text-app-text-secondary">
                {t('settings.workflows.useNow')}
                <Switch
                  checked={workflow.id === selectedWorkflowId}
                  label={t('settings.workflows.useNow')}
                  onChange={(on) => (on ? void store.selectWorkflow(workflow.id) : undefined)}
                />
              </label>
            }
          >
            <WorkflowForm
              workflow={workflow}
              selectedStepId={view.selectedSteps[workflow.id]}
              selectStep={(id) => view.selectStep(workflow.id, id)}
            />
          </RecordCard>
        ))}
      </div>
    </div>
  )
}
