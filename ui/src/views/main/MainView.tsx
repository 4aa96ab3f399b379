// The main screen at `#/`: the active workflow, the image list and the savings so far.
import { ImagePlus, Settings } from 'lucide-react'
import { useShallow } from 'zustand/react/shallow'
import { formatBytes, formatSavings } from '../../format'
import { imagesStore, useImages, useImagesDerived, useT } from '../../page'
import { catalogue } from '../../i18n/catalogue'
import { catalogueContext } from '../../settings-model/context'
import { stepLabel, workflowName } from '../../settings-model/names'
import { SETTINGS_HASH } from '../../routing/route'
import { openImagePicker } from './imagePicker'

export function MainView() {
  const t = useT()
  const files = useImages((s) => s.files)
  const sources = useImages(
    useShallow((s) => ({ presets: s.presets, resizePresets: s.resizePresets, providers: s.providers })),
  )
  const locale = useImages((s) => s.locale)
  const derived = useImagesDerived()
  const names = catalogueContext(catalogue, locale).withLocale(locale)

  return (
    <main className="flex h-full flex-col gap-4 px-6 pb-6" style={{ paddingTop: 'calc(var(--app-titlebar-height) + 12px)' }}>
      <header className="flex items-center justify-between">
        <div className="flex flex-col gap-1">
          <span className="text-xs uppercase tracking-wide text-app-text-muted">{t('sidebar.workflow')}</span>
          <span data-testid="workflow-name" className="text-base font-medium">
            {workflowName(derived.activeWorkflow, names)}
          </span>
          <span data-testid="workflow-steps" className="text-app-text-secondary">
            {derived.activeWorkflow.steps.map((step) => stepLabel(step, sources, names)).join(' → ')}
          </span>
        </div>
        <a
          href={SETTINGS_HASH}
          aria-label={t('app.settings')}
          className="inline-flex items-center gap-1.5 rounded-pill px-3 py-1.5 text-app-text-secondary hover:bg-accent"
        >
          <Settings size={14} />
          {t('app.settings')}
        </a>
      </header>

      {files.length === 0 ? (
        <button
          type="button"
          onClick={() => void openImagePicker()}
          className="flex flex-1 flex-col items-center justify-center gap-2 rounded-md border border-dashed border-app-border-strong bg-card text-app-text shadow-card"
        >
          <ImagePlus size={28} className="text-app-accent" />
          <span data-testid="drop-headline" className="text-base">{t('dropzone.dragIdle')}</span>
          <span className="text-app-text-muted">{t('dropzone.clickHint')}</span>
        </button>
      ) : (
        <section className="flex flex-1 flex-col gap-2 overflow-y-auto rounded-md bg-card p-3 shadow-card">
          <div className="flex items-center justify-between text-app-text-muted">
            <span className="font-mono">{t('files.count', { count: files.length })}</span>
            <button type="button" className="hover:text-app-text" onClick={() => imagesStore.getState().clearAll()}>
              {t('files.clear')}
            </button>
          </div>
          <ul className="flex flex-col gap-1">
            {files.map((file) => (
              <li key={file.id} className="flex items-center gap-3 rounded-sm px-2 py-1 hover:bg-accent">
                <img src={file.thumbnail} alt="" className="size-8 rounded-sm object-cover" />
                <span className="flex-1 truncate">{file.name}</span>
                <span className="font-mono text-app-text-secondary">{formatBytes(file.original_size)}</span>
              </li>
            ))}
          </ul>
        </section>
      )}

      <footer className="flex items-center justify-between rounded-md bg-app-bg-elevated px-4 py-2">
        <span className="text-app-text-muted">
          {t('summary.total')} <span className="font-mono text-app-text">{formatBytes(derived.totalOriginalSize)}</span>
        </span>
        {derived.doneCount > 0 ? (
          <span className="text-app-text-muted">
            {t('summary.saved')} <span className="font-mono text-app-success">{formatSavings(derived.savingsRatio)}</span>
          </span>
        ) : null}
        <button
          type="button"
          onClick={() => void openImagePicker()}
          className="inline-flex items-center gap-1.5 rounded-pill bg-primary px-3 py-1.5 text-primary-foreground shadow-button"
        >
          <ImagePlus size={14} />
          {t('dropzone.addMore')}
        </button>
      </footer>
    </main>
  )
}
