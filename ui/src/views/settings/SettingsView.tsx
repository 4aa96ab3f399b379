// The settings view at `#/settings`: navigation between the sections, deep links in the
// route's query, which card is open, deletion confirmations and the update flow.
import { ArrowLeft, Cloud, Layers, RefreshCw, Scaling, Shrink, SlidersHorizontal } from 'lucide-react'
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { ConfirmDialog } from '../../components/ConfirmDialog'
import { useLatest } from '../../hooks/useLatest'
import { errorText } from '../../ipc/client'
import { appStore, useApp, useT, useTheme } from '../../page'
import { MAIN_HASH } from '../../routing/route'
import { hashQuery, readSettingsLink, withQueryChanges, type SettingsSection } from '../../routing/settingsQuery'
import { shell, shellUpdater } from '../../shell/services'
import { createUpdateMachine } from '../../updates/updateMachine'
import { GeneralSection } from './GeneralSection'
import { PresetsSection } from './PresetsSection'
import { ProvidersSection } from './ProvidersSection'
import { ResizePresetsSection } from './ResizePresetsSection'
import {
  CARD_KEYS,
  CARD_MARKERS,
  CARD_SECTIONS,
  SettingsViewContext,
  type CardKind,
  type ResolvedConnection,
  type SettingsViewApi,
} from './settingsViewApi'
import { UpdatesSection } from './UpdatesSection'
import { WorkflowsSection } from './WorkflowsSection'

const NAVIGATION: Array<{ section: SettingsSection; icon: ReactNode }> = [
  { section: 'general', icon: <SlidersHorizontal size={14} /> },
  { section: 'updates', icon: <RefreshCw size={14} /> },
  { section: 'presets', icon: <Shrink size={14} /> },
  { section: 'resizePresets', icon: <Scaling size={14} /> },
  { section: 'providers', icon: <Cloud size={14} /> },
  { section: 'workflows', icon: <Layers size={14} /> },
]

const NO_CARDS: Record<CardKind, string | null> = { preset: null, resize: null, provider: null, workflow: null }
const KIND_OF_SECTION: Partial<Record<SettingsSection, CardKind>> = { presets: 'preset', resizePresets: 'resize', providers: 'provider', workflows: 'workflow' }

const DELETE_TEXTS: Record<CardKind, { title: string; description: string }> = {
  preset: { title: 'dialogs.deletePresetTitle', description: 'dialogs.deletePresetDescription' },
  resize: { title: 'dialogs.deleteResizePresetTitle', description: 'dialogs.deleteResizePresetDescription' },
  workflow: { title: 'dialogs.deleteWorkflowTitle', description: 'dialogs.deleteWorkflowDescription' },
  provider: { title: 'dialogs.deleteProviderTitle', description: 'dialogs.deleteProviderDescription' },
}

/** Writes query changes into the hash; the hash-change handler then reads them back. */
function writeQuery(changes: Record<string, string | undefined>): void {
  const next = withQueryChanges(window.location.hash, changes)
  if (next !== window.location.hash) window.location.hash = next
}

const queryWorkflow = () => hashQuery(window.location.hash).get('workflow') ?? ''

export function SettingsView() {
  const t = useT()
  const effective = useTheme((s) => s.effective)
  const workflows = useApp((s) => s.workflows)
  const providers = useApp((s) => s.providers)

  const [section, setSection] = useState<SettingsSection>('general')
  const [expanded, setExpanded] = useState(NO_CARDS)
  const [selectedSteps, setSelectedSteps] = useState<Record<string, string>>({})
  const [resolved, setResolvedState] = useState<Record<string, ResolvedConnection>>({})
  const [pending, setPending] = useState<{ kind: CardKind; id: string } | null>(null)
  const [dialogOpen, setDialogOpen] = useState(false)
  // The card just made, whose first field takes the cursor once the card is open.
  const focusRequest = useRef<{ kind: CardKind; id: string } | null>(null)
  const [machine] = useState(() => createUpdateMachine(shellUpdater))
  const [version, setVersion] = useState<string | null>(null)
  const dismissTimer = useRef<number | undefined>(undefined)
  const deleteOpener = useRef<HTMLElement | null>(null)
  const sectionRef = useLatest(section)
  const expandedRef = useLatest(expanded)

  useEffect(() => {
    shell.appVersion().then(setVersion, (error: unknown) => console.error('Failed to read app version', errorText(error)))
    void machine.readSource()
  }, [machine])

  // The route's query decides the section and the open cards, on arrival and on every change.
  useEffect(() => {
    const read = () => {
      const link = readSettingsLink(Object.fromEntries(hashQuery(window.location.hash)))
      const state = appStore.getState()
      setSection(link.section)
      setExpanded((current) => {
        const next = { ...current }
        if (link.preset) next.preset = link.preset
        if (link.resize) next.resize = link.resize
        if (link.provider) next.provider = link.provider
        if (link.section === 'workflows' && link.workflow && state.workflows.some((w) => w.id === link.workflow)) next.workflow = link.workflow
        return next
      })
      if (link.provider && state.providers.some((p) => p.id === link.provider)) void state.selectProvider(link.provider)
      if (link.section === 'updates' && link.checkUpdate) void machine.check()
    }
    read()
    window.addEventListener('hashchange', read)
    return () => {
      window.removeEventListener('hashchange', read)
      window.clearTimeout(dismissTimer.current)
    }
  }, [machine])

  // A linked workflow opens once it exists (the settings may still be loading on arrival).
  useEffect(() => {
    const openLinked = () => {
      const linked = queryWorkflow()
      if (sectionRef.current !== 'workflows' || !linked) return
      const { workflows: known } = appStore.getState()
      setExpanded((current) =>
        current.workflow && known.some((w) => w.id === current.workflow)
          ? current
          : known.some((w) => w.id === linked) ? { ...current, workflow: linked } : current,
      )
    }
    return appStore.subscribe((state, previous) => {
      if (state.workflows !== previous.workflows) openLinked()
    })
  }, [sectionRef])

  // A change of section puts the focus on its heading (arriving in the view puts it on the view's).
  const shownSection = useRef(section)
  useEffect(() => {
    if (shownSection.current === section) return
    shownSection.current = section
    document.querySelector<HTMLElement>('[data-section-heading]')?.focus()
  }, [section])

  // After a record is made, its card is open: put the cursor in its first field.
  useEffect(() => {
    const request = focusRequest.current
    if (!request) return
    focusRequest.current = null
    const card = document.querySelector(`[data-card="${CARD_MARKERS[request.kind]}"][data-card-id="${CSS.escape(request.id)}"]`)
    const input = card?.querySelector<HTMLInputElement>('input[type="text"]:not(:disabled)')
    if (input) {
      input.scrollIntoView({ block: 'nearest' })
      input.focus({ preventScroll: true })
      input.select()
    }
  }, [expanded])

  const goTo = useCallback((target: SettingsSection, open?: string) => {
    const kind = KIND_OF_SECTION[target]
    const cards = kind && open ? { ...expandedRef.current, [kind]: open } : expandedRef.current
    if (kind && open) setExpanded(cards)
    setSection(target)
    const keyFor = (k: CardKind) => (kind === k ? (k === 'workflow' ? (cards.workflow ?? appStore.getState().selectedWorkflowId) : (cards[k] ?? '')) : '')
    writeQuery({ section: target, preset: keyFor('preset'), resize: keyFor('resize'), provider: keyFor('provider'), workflow: keyFor('workflow') })
  }, [expandedRef])

  const api = useMemo<SettingsViewApi>(() => {
    const setCard = (kind: CardKind, id: string | null) => {
      setExpanded((current) => ({ ...current, [kind]: id }))
      if (CARD_SECTIONS[kind] === sectionRef.current) writeQuery({ section: sectionRef.current, [CARD_KEYS[kind]]: id ?? '' })
    }
    return {
      expanded,
      toggle: (kind, id) => setCard(kind, expandedRef.current[kind] === id ? null : id),
      goTo,
      created(kind, id) {
        focusRequest.current = { kind, id }
        setCard(kind, id)
      },
      requestDelete(kind, id) {
        window.clearTimeout(dismissTimer.current)
        deleteOpener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null
        setPending({ kind, id })
        setDialogOpen(true)
      },
      selectedSteps,
      selectStep: (workflowId, stepId) => setSelectedSteps((current) => ({ ...current, [workflowId]: stepId })),
      resolved,
      setResolved: (id, connection) => setResolvedState((current) => ({ ...current, [id]: connection })),
    }
  }, [expanded, goTo, selectedSteps, resolved, expandedRef, sectionRef])

  const confirmDelete = () => {
    if (!pending) return
    const store = appStore.getState()
    const { kind, id } = pending
    if (kind === 'preset') void store.deletePreset(id)
    else if (kind === 'resize') void store.deleteResizePreset(id)
    else if (kind === 'workflow') void store.deleteWorkflow(id)
    else void store.deleteProvider(id)
    if (expandedRef.current[kind] === id) {
      setExpanded((current) => ({ ...current, [kind]: null }))
      writeQuery({ [CARD_KEYS[kind]]: '' })
    }
  }
  const dismissDialog = () => {
    setDialogOpen(false)
    // The texts stay while the dialog fades out; a new request meanwhile keeps its record.
    const forgotten = pending
    dismissTimer.current = window.setTimeout(() => setPending((current) => (current === forgotten ? null : current)), 200)
  }
  const providerInUse = pending?.kind === 'provider' && workflows.some((w) => w.steps.some((s) => s.type === 'upload' && s.providerId === pending.id))
  const deleteTexts = pending ? DELETE_TEXTS[pending.kind] : null

  return (
    <SettingsViewContext.Provider value={api}>
      <div className="flex h-full flex-col" style={{ paddingTop: 'var(--app-titlebar-height)' }}>
        <header className="flex h-12 shrink-0 items-center justify-between border-b border-app-border px-4">
          <div className="flex items-center gap-2">
            <a href={MAIN_HASH} className="btn btn-ghost btn-sm">
              <ArrowLeft size={14} />
              {t('app.back')}
            </a>
            <h1 data-view-heading tabIndex={-1} className="text-[15px] font-semibold">
              {t('settings.title')}
            </h1>
          </div>
          <span data-testid="current-theme" className="font-mono text-[11.5px] text-app-text-muted">
            {t('settings.currentTheme', { theme: t(`theme.${effective}`) })}
          </span>
        </header>
        <div className="flex min-h-0 flex-1">
          <nav aria-label={t('settings.title')} className="flex w-44 shrink-0 flex-col gap-0.5 border-r border-app-border bg-app-panel p-2.5">
            {NAVIGATION.map(({ section: id, icon }) => (
              <button
                key={id}
                type="button"
                aria-current={section === id ? 'page' : undefined}
                onClick={() => goTo(id)}
                className="flex h-8 items-center gap-2.5 rounded-sm px-2.5 text-left text-app-text-secondary transition-colors hover:bg-accent hover:text-app-text aria-[current=page]:bg-app-bg-elevated aria-[current=page]:font-medium aria-[current=page]:text-app-text"
              >
                <span className="text-app-text-muted">{icon}</span>
                {t(`settings.nav.${id}`)}
                {id === 'providers' && providers.length > 0 ? (
                  <span className="ml-auto font-mono text-[10.5px] text-app-text-muted">{providers.length}</span>
                ) : null}
              </button>
            ))}
          </nav>
          <section key={section} data-testid="settings-section" data-section={section} className="min-w-0 flex-1 overflow-y-auto px-7 py-6">
            <div className="mx-auto flex max-w-[680px] flex-col">
              {section === 'general' ? <GeneralSection /> : null}
              {section === 'updates' ? <UpdatesSection machine={machine} version={version} /> : null}
              {section === 'presets' ? <PresetsSection /> : null}
              {section === 'resizePresets' ? <ResizePresetsSection /> : null}
              {section === 'providers' ? <ProvidersSection /> : null}
              {section === 'workflows' ? <WorkflowsSection /> : null}
            </div>
          </section>
        </div>
      </div>
      <ConfirmDialog
        open={dialogOpen}
        title={deleteTexts ? t(deleteTexts.title) : ''}
        description={deleteTexts ? t(providerInUse ? 'dialogs.deleteProviderDescriptionUsed' : deleteTexts.description) : ''}
        cancelLabel={t('dialogs.cancel')}
        confirmLabel={t('dialogs.deleteConfirm')}
        onConfirm={confirmDelete}
        onDismiss={dismissDialog}
        // Back to the Delete button that asked; when its record is gone, to the section's heading.
        returnFocus={() => (deleteOpener.current?.isConnected ? deleteOpener.current : document.querySelector<HTMLElement>('[data-section-heading]'))}
      />
    </SettingsViewContext.Provider>
  )
}
