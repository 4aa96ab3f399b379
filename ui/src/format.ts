// How figures are written on screen.

const KB = 1024
const MB = 1024 * 1024

/** Binary units: bytes below 1 KB, KB with one decimal below 1 MB, MB with two decimals above. */
export function formatBytes(bytes: number): string {
  if (bytes < KB) return `${bytes} B`
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`
  return `${(bytes / MB).toFixed(2)} MB`
}

/**
 * Decimal units, as size limits are given (1 KB = 1,000 bytes): "150 KB", "1.5 MB", "9.6 KB".
 * Whole numbers lose their decimals.
 */
export function formatDecimalBytes(bytes: number): string {
  const short = (value: number, decimals: number) => String(Number(value.toFixed(decimals)))
  if (bytes < 1000) return `${bytes} B`
  if (bytes < 1_000_000) return `${short(bytes / 1000, bytes < 10_000 ? 1 : 0)} KB`
  return `${short(bytes / 1_000_000, 2)} MB`
}

/** A saving as a size change: "-12.3%" when the output shrank (or stayed), "+12.3%" when it grew. */
export function formatSavings(ratio: number): string {
  const grew = ratio < 0
  return `${grew ? '+' : '-'}${Math.abs(ratio * 100).toFixed(1)}%`
}

export type Tone = 'accent' | 'success' | 'warning' | 'danger'

export const savingsTone = (ratio: number): Tone => (ratio < 0 ? 'warning' : 'success')
