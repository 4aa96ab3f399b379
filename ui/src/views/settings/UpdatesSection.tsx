// Online updates: the current version, checking, downloading with progress, restarting.
import { Download, RefreshCw, RotateCcw } from 'lucide-react'
import { useEffect, useRef } from 'react'
import { useStore } from 'zustand'
import { announce } from '../../announce/announcer'
import { useT } from '../../page'
import type { StatusMessage, UpdateMachine } from '../../updates/updateMachine'
import { SectionHeading } from './parts'

function statusText(message: StatusMessage, t: ReturnType<typeof useT>): string {
  if (message === null) return t('updates.updateIdle')
  return 'text' in message ? message.text : t(message.key, message.params)
}

export function UpdatesSection({ machine, version }: { machine: UpdateMachine; version: string | null }) {
  const t = useT()
  const update = useStore(machine.state)
  const checking = update.phase === 'checking'
  const downloading = update.phase === 'downloading'
  const managed = update.phase === 'managed'
  const status = statusText(update.message, t)
  // Every status that arrives while the section is shown is told (not the one it opens with); a
  // failure as an alert. A download's progress is on its bar, not in the status.
  const failed = update.phase === 'error'
  const shownFirst = useRef(update.message)
  useEffect(() => {
    if (update.message !== null && update.message !== shownFirst.current) announce(status, failed ? 'alert' : 'polite')
  }, [update.message, status, failed])

  return (
    <div className="flex flex-col gap-4">
      <SectionHeading title={t('settings.sections.updates')} />
      <div className="surface flex flex-col gap-4 p-4">
        <div className="flex items-start justify-between gap-4">
          <div className="flex flex-col gap-1">
            <span className="font-medium">{t('updates.updateTitle')}</span>
            <span className="text-[12px] text-app-text-muted">{t('updates.updateDescription')}</span>
            {version !== null ? (
              <span data-testid="current-version" className="font-mono text-[12px] text-app-text-muted">
                {t('updates.currentVersion', { version })}
              </span>
            ) : null}
          </div>
          <div className={`flex shrink-0 gap-2 ${managed ? 'hidden' : ''}`}>
            <button type="button" className="btn btn-secondary" disabled={checking || downloading} onClick={() => void machine.check()}>
              <RefreshCw size={13} className={checking ? 'spin' : ''} />
              {t('updates.checkUpdate')}
            </button>
            <button type="button" className="btn btn-primary" disabled={update.update === null || downloading} onClick={() => void machine.downloadAndInstall()}>
              <Download size={13} />
              {t('updates.installUpdate')}
            </button>
          </div>
        </div>
        {update.update !== null ? (
          <div data-testid="update-found" className="flex flex-col gap-1.5 rounded-sm border border-app-border bg-app-bg-elevated p-3">
            <span className="font-mono text-[12.5px] font-medium">{t('updates.updateVersion', { version: update.version })}</span>
            {update.notes ? <p className="whitespace-pre-wrap text-[12.5px] text-app-text-secondary">{update.notes}</p> : null}
          </div>
        ) : null}
        {downloading ? (
          <div className="flex items-center gap-3" data-testid="update-progress">
            <div
              role="progressbar"
              aria-label={t('updates.installUpdate')}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={update.percent}
              className="h-1.5 flex-1 overflow-hidden rounded-pill bg-app-bg-elevated"
            >
              <div className="h-full rounded-pill bg-app-accent transition-[width]" style={{ width: `${update.percent}%` }} />
            </div>
            <span className="w-10 text-right font-mono text-[12px]">{update.percent}%</span>
          </div>
        ) : null}
        {update.phase === 'ready' ? (
          <button type="button" className="btn btn-accent w-full" onClick={() => void machine.restart()}>
            <RotateCcw size={13} />
            {t('updates.restart')}
          </button>
        ) : null}
        <p data-testid="update-status" className={`text-[12.5px] ${update.phase === 'error' ? 'tone-danger' : 'text-app-text-secondary'}`}>
          {status}
        </p>
      </div>
    </div>
  )
}
