// The empty screen's drop area: a large click target for the picker that follows files
// dragged over the window with a glowing point and takes the dropped images.
import { ImageDown } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useDragDropNotices } from '../../hooks/useDragDropNotices'
import { useT } from '../../page'
import { shell } from '../../shell/services'
import { addDroppedPaths, openImagePicker } from './imagePicker'

/** The accepted drop shows its flash before the list replaces the empty screen. */
const DROP_DELAY_MS = 220

interface DropZoneProps {
  dragging: boolean
  onDragging: (dragging: boolean) => void
  onBurst: () => void
}

export function DropZone({ dragging, onDragging, onBurst }: DropZoneProps) {
  const t = useT()
  const areaRef = useRef<HTMLButtonElement>(null)
  // Relative to the area's centre; null is the rest position.
  const [focus, setFocus] = useState<{ x: number; y: number } | null>(null)
  const scale = useRef(1)
  useEffect(() => {
    shell.scaleFactor().then(
      (value) => (scale.current = typeof value === 'number' && value > 0 ? value : 1),
      () => {},
    )
  }, [])
  const stopDragging = () => {
    onDragging(false)
    setFocus(null)
  }
  useDragDropNotices((notice) => {
    if (notice.type === 'over') {
      const rect = areaRef.current?.getBoundingClientRect()
      if (!rect) return
      const x = Math.min(rect.right, Math.max(rect.left, notice.position.x / scale.current))
      const y = Math.min(rect.bottom, Math.max(rect.top, notice.position.y / scale.current))
      setFocus({ x: x - rect.left - rect.width / 2, y: y - rect.top - rect.height / 2 })
      onDragging(true)
    } else if (notice.type === 'drop') {
      stopDragging()
      // Folders and files of any kind: the intake names whatever it cannot add.
      if (notice.paths.length === 0) return
      onBurst()
      window.setTimeout(() => addDroppedPaths(notice.paths), DROP_DELAY_MS)
    } else if (notice.type === 'leave') {
      stopDragging()
    }
  })

  const point = focus ?? { x: 0, y: -10 }
  return (
    <button
      ref={areaRef}
      type="button"
      data-testid="drop-zone"
      data-dragging={dragging || undefined}
      onClick={() => void openImagePicker()}
      className={`group relative flex h-[232px] w-full flex-col items-center justify-center gap-2 overflow-hidden rounded-md border border-dashed text-app-text outline-none backdrop-blur-[3px] transition-[border-color,background-color,transform] duration-200 focus-visible:ring-2 focus-visible:ring-ring ${
        dragging ? 'scale-[1.01] border-app-accent' : 'border-app-border-strong hover:border-app-text-soft'
      }`}
      style={{ background: 'color-mix(in srgb, var(--card) 72%, transparent)' }}
    >
      <span
        aria-hidden="true"
        className={`pointer-events-none absolute left-1/2 top-1/2 size-44 rounded-full transition-[translate,opacity] duration-[120ms] ease-out ${dragging ? 'glow-pulsing opacity-100' : 'opacity-0 group-hover:opacity-40'}`}
        style={{
          translate: `${point.x}px ${point.y}px`,
          transform: 'translate(-50%, -50%)',
          background: 'radial-gradient(circle, color-mix(in srgb, var(--app-accent) 30%, transparent), transparent 68%)',
          animation: dragging ? 'quenbly-glow 1.4s ease-in-out infinite' : undefined,
        }}
      />
      <span
        className={`relative flex size-12 items-center justify-center rounded-md border border-app-border bg-app-bg-elevated shadow-button transition-colors ${dragging ? 'text-app-accent' : 'text-app-text-secondary'}`}
      >
        <ImageDown size={22} strokeWidth={1.6} />
      </span>
      <span data-testid="drop-headline" className="relative mt-1 text-[15px] font-medium">
        {dragging ? t('dropzone.dragActive') : t('dropzone.dragIdle')}
      </span>
      <span className="relative font-mono text-[11.5px] text-app-text-muted">{t('dropzone.clickHint')}</span>
    </button>
  )
}
