// A progress bar drawn as a row of small squares, like the dot grid of the empty screen. The
// squares are painted backgrounds of at most three elements, not an element each: the image
// list draws one bar per row, and rows are made and dropped as the list scrolls.
import type { Tone } from '../format'

interface DottedProgressProps {
  percent: number
  tone: Tone
  dots?: number
  pulsing?: boolean
  /** The bar's name; a bar without one is only drawn (a failed image's, whose row says so in words). */
  label?: string
}

const DOT_PX = 4
const PITCH_PX = DOT_PX + 2
const SQUARES = `repeating-linear-gradient(to right, currentColor 0 ${DOT_PX}px, transparent ${DOT_PX}px ${PITCH_PX}px)`

/** Width of `count` squares with the gaps between them. */
const span = (count: number) => count * PITCH_PX - (PITCH_PX - DOT_PX)

export function DottedProgress({ percent, tone, dots = 20, pulsing = false, label }: DottedProgressProps) {
  const filled = Math.round((Math.min(100, Math.max(0, percent)) / 100) * dots)
  // The last filled square pulses while the work goes on.
  const solid = pulsing && filled > 0 ? filled - 1 : filled
  return (
    <div
      {...(label === undefined
        ? { 'aria-hidden': true }
        : { role: 'progressbar', 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-valuenow': Math.round(percent), 'aria-label': label })}
      className={`relative h-[4px] shrink-0 tone-${tone}`}
      style={{ width: span(dots) }}
    >
      {solid > 0 ? <span className="absolute inset-y-0 left-0" style={{ width: span(solid), background: SQUARES }} /> : null}
      {solid < filled ? (
        <span className="pulsing absolute inset-y-0 rounded-[1px]" style={{ left: solid * PITCH_PX, width: DOT_PX, background: 'currentColor' }} />
      ) : null}
      {filled < dots ? (
        <span className="absolute inset-y-0 opacity-15" style={{ left: filled * PITCH_PX, width: span(dots - filled), background: SQUARES }} />
      ) : null}
    </div>
  )
}
