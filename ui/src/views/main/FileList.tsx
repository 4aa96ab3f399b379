// The image list with its count and, while compressing, the progress of the batch.
import { DottedProgress } from '../../components/DottedProgress'
import { useImages, useImagesDerived, useT } from '../../page'
import { FileItem } from './FileItem'

export function FileList() {
  const t = useT()
  const files = useImages((s) => s.files)
  const compressing = useImages((s) => s.isCompressing)
  const d = useImagesDerived()
  const showProgress = compressing && d.activeBatchTotalCount > 0

  return (
    <section className="surface flex min-h-0 flex-1 flex-col overflow-hidden">
      <header className="flex h-10 shrink-0 items-center justify-between border-b border-app-border px-4">
        <span data-testid="file-count" className="font-mono text-[12px] text-app-text-secondary">
          {t('files.count', { count: files.length })}
        </span>
        {showProgress ? (
          <div data-testid="batch-progress" className="flex items-center gap-2.5">
            <DottedProgress percent={d.activeBatchProgressPercent} tone="accent" dots={24} pulsing />
            <span className="font-mono text-[11.5px] tone-accent">
              {t('files.compressionProgress', { percent: d.activeBatchProgressPercent })}
            </span>
          </div>
        ) : null}
      </header>
      <ul className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto p-1.5">
        {files.map((file) => (
          <FileItem key={file.id} file={file} />
        ))}
      </ul>
    </section>
  )
}
