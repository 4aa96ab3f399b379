// The files the last additions could not use, each with the reason, until dismissed or the
// list is cleared: nothing offered to the list disappears without a word. The page's alert
// region tells of them as they arrive (a region inserted with its text is often not read).
import { CircleAlert, X } from 'lucide-react'
import { appStore, useApp, useT } from '../../page'

export function RejectedFiles() {
  const t = useT()
  const rejected = useApp((s) => s.rejectedFiles)
  if (rejected.length === 0) return null
  // The notice goes with its button: the focus goes on to the list (or the screen's heading).
  const dismiss = () => {
    appStore.getState().dismissRejectedFiles()
    const next = document.querySelector<HTMLElement>('[data-testid="file-row"][tabindex="0"]') ?? document.querySelector<HTMLElement>('[data-view-heading]')
    next?.focus()
  }
  return (
    <section data-testid="rejected-files" aria-labelledby="rejected-files-title" className="surface relative z-10 mx-4 mb-3 flex flex-col gap-1.5 px-3 py-2.5">
      <header className="flex items-center gap-2">
        <CircleAlert size={14} className="tone-danger shrink-0" />
        <h2 id="rejected-files-title" className="flex-1 text-[12.5px] font-medium">{t('files.rejectedTitle', { count: rejected.length })}</h2>
        <button type="button" className="btn btn-ghost btn-sm" onClick={dismiss}>
          <X size={12} />
          {t('files.rejectedDismiss')}
        </button>
      </header>
      <ul className="flex max-h-28 flex-col gap-0.5 overflow-y-auto pl-[22px]">
        {rejected.map((file) => (
          <li key={file.path} data-testid="rejected-file" className="flex min-w-0 gap-2 text-[12px]" title={file.path}>
            <span className="max-w-[45%] shrink-0 truncate font-medium">{file.name || file.path}</span>
            <span className="min-w-0 truncate text-app-text-muted">{file.reason}</span>
          </li>
        ))}
      </ul>
    </section>
  )
}
