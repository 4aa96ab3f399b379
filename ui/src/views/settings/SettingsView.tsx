// The settings view at `#/settings`: appearance and language, and the online-update block.
import { ArrowLeft } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useStore } from 'zustand'
import { Select } from '../../components/Select'
import { LOCALES, type Locale } from '../../i18n/locale'
import { errorText } from '../../ipc/client'
import { imagesStore, themeStore, useImages, useT, useTheme } from '../../page'
import { MAIN_HASH } from '../../routing/route'
import { shell, shellUpdater } from '../../shell/services'
import { COLOR_MODES, STYLE_THEMES, type ColorMode, type StyleTheme } from '../../theme/theme'
import { createUpdateMachine, type StatusMessage } from '../../updates/updateMachine'

type Section = 'general' | 'updates'

export function SettingsView({ query }: { query: Record<string, string> }) {
  const t = useT()
  const effective = useTheme((s) => s.effective)
  const section: Section = query.section === 'updates' ? 'updates' : 'general'

  return (
    <div className="flex h-full flex-col" style={{ paddingTop: 'var(--app-titlebar-height)' }}>
      <header className="flex items-center justify-between border-b border-app-border px-6 py-3">
        <div className="flex items-center gap-3">
          <a href={MAIN_HASH} className="inline-flex items-center gap-1 rounded-pill px-2 py-1 text-app-text-secondary hover:bg-accent">
            <ArrowLeft size={14} />
            {t('app.back')}
          </a>
          <h1 className="text-base font-medium">{t('settings.title')}</h1>
        </div>
        <span data-testid="current-theme" className="text-app-text-muted">
          {t('settings.currentTheme', { theme: t(`theme.${effective}`) })}
        </span>
      </header>
      <div className="flex min-h-0 flex-1">
        <nav className="flex w-44 flex-col gap-1 border-r border-app-border bg-app-panel p-3">
          {(['general', 'updates'] as const).map((id) => (
            <a
              key={id}
              href={`#/settings?section=${id}`}
              aria-current={section === id ? 'page' : undefined}
              className="rounded-sm px-2 py-1.5 text-app-text-secondary hover:bg-accent aria-[current=page]:bg-app-bg-elevated aria-[current=page]:text-app-text"
            >
              {t(`settings.nav.${id}`)}
            </a>
          ))}
        </nav>
        <section className="flex-1 overflow-y-auto p-6">
          {section === 'general' ? <GeneralSection /> : <UpdatesSection checkNow={query.checkUpdate === '1'} />}
        </section>
      </div>
    </div>
  )
}

function Row({ title, description, children }: { title: string; description: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-6 rounded-md bg-card p-4 shadow-card">
      <div className="flex flex-col gap-0.5">
        <span className="font-medium">{title}</span>
        <span className="text-app-text-muted">{description}</span>
      </div>
      {children}
    </div>
  )
}

function GeneralSection() {
  const t = useT()
  const mode = useTheme((s) => s.mode)
  const styleTheme = useTheme((s) => s.styleTheme)
  const locale = useImages((s) => s.locale)
  const { setMode, setStyleTheme } = themeStore().getState()

  return (
    <div className="flex max-w-2xl flex-col gap-3">
      <Row title={t('settings.themeMode.title')} description={t('settings.themeMode.description')}>
        <Select<ColorMode>
          label={t('settings.themeMode.title')}
          placeholder={t('settings.themeMode.placeholder')}
          value={mode}
          onChange={setMode}
          options={COLOR_MODES.map((m) => ({
            value: m,
            label: t(`settings.themeMode.${m}`),
            hint: m === 'system' ? t('settings.themeMode.defaultHint') : t('settings.themeMode.manualHint'),
          }))}
        />
      </Row>
      <Row title={t('settings.styleTheme.title')} description={t('settings.styleTheme.description')}>
        <Select<StyleTheme>
          label={t('settings.styleTheme.title')}
          value={styleTheme}
          onChange={setStyleTheme}
          options={STYLE_THEMES.map((s) => ({ value: s, label: s, hint: t(`settings.styleTheme.${s}Hint`) }))}
        />
      </Row>
      <Row title={t('settings.language.title')} description={t('settings.language.description')}>
        <Select<Locale>
          label={t('settings.language.title')}
          value={locale}
          onChange={(l) => void imagesStore.getState().setLocale(l)}
          options={LOCALES.map((l) => ({ value: l, label: t(`locale.${l}`) }))}
        />
      </Row>
    </div>
  )
}

function statusText(message: StatusMessage, t: ReturnType<typeof useT>): string {
  if (message === null) return t('updates.updateIdle')
  return 'text' in message ? message.text : t(message.key, message.params)
}

function UpdatesSection({ checkNow }: { checkNow: boolean }) {
  const t = useT()
  // The update flow starts afresh each time the section is shown.
  const [machine] = useState(() => createUpdateMachine(shellUpdater))
  const update = useStore(machine.state)
  const [version, setVersion] = useState<string | null>(null)

  useEffect(() => {
    shell.appVersion().then(setVersion, (error: unknown) => console.error('Failed to read app version', errorText(error)))
  }, [])
  useEffect(() => {
    if (checkNow) void machine.check()
  }, [checkNow, machine])

  const busy = update.phase === 'checking' || update.phase === 'downloading'
  return (
    <div className="flex max-w-2xl flex-col gap-3 rounded-md bg-card p-4 shadow-card">
      <h2 className="text-base font-medium">{t('settings.sections.updates')}</h2>
      <p className="text-app-text-muted">{t('updates.updateDescription')}</p>
      {version !== null ? <p className="font-mono">{t('updates.currentVersion', { version })}</p> : null}
      <p data-testid="update-status" className="text-app-text-secondary">
        {statusText(update.message, t)}
        {update.phase === 'downloading' ? <span className="ml-2 font-mono">{update.percent}%</span> : null}
      </p>
      <div className="flex gap-2">
        <button type="button" disabled={busy} onClick={() => void machine.check()}
          className="rounded-pill bg-primary px-3 py-1.5 text-primary-foreground shadow-button disabled:opacity-50">
          {t('updates.checkUpdate')}
        </button>
        {update.phase === 'available' ? (
          <button type="button" onClick={() => void machine.downloadAndInstall()}
            className="rounded-pill border border-input px-3 py-1.5">
            {t('updates.installUpdate')}
          </button>
        ) : null}
        {update.phase === 'ready' ? (
          <button type="button" onClick={() => void machine.restart()} className="rounded-pill border border-input px-3 py-1.5">
            {t('updates.restart')}
          </button>
        ) : null}
      </div>
    </div>
  )
}
