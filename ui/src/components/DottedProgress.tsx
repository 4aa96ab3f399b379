// A progress bar drawn as a row of small squares, like the dot grid of the empty screen.
import type { Tone } from '../format'

interface DottedProgressProps {
  percent: number
  tone: Tone
  dots?: number
  pulsing?: boolean
  label?: string
}

export function DottedProgress({ percent, tone, dots = 20, pulsing = false, label }: DottedProgressProps) {
  const filled = Math.round((Math.min(100, Math.max(0, percent)) / 100) * dots)
  return (
    <div
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(percent)}
      aria-label={label}
      className={`flex items-center gap-[2px] tone-${tone}`}
    >
      {Array.from({ length: dots }, (_, i) => (
        <span
          key={i}
          className={`size-[4px] rounded-[1px] ${i < filled ? (pulsing && i === filled - 1 ? 'pulsing' : '') : 'opacity-15'}`}
          style={{ background: 'currentColor' }}
        />
      ))}
    </div>
  )
}
