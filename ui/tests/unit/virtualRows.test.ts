import { describe, expect, test } from 'vitest'
import { rowSpan, rowStep, rowWindow } from '../../src/views/main/virtualRows'

describe('the rows a long list draws', () => {
  const pitch = 58
  const overscan = 8
  const viewport = 560

  test.each([0, 1, 57, 58, 463, 464, 5000, 123457])('scrolled to %i px: every row in view and the overscan either side', (top) => {
    const { first, end } = rowSpan(pitch, overscan, top, viewport)
    const firstInView = Math.floor(top / pitch)
    const lastInView = Math.ceil((top + viewport) / pitch) - 1
    expect(first).toBeLessThanOrEqual(Math.max(0, firstInView - overscan))
    expect(end).toBeGreaterThanOrEqual(lastInView + 1 + overscan)
    expect(first % rowStep(overscan)).toBe(0)
    expect(end % rowStep(overscan)).toBe(0)
    // The window moves in steps: never more than two steps of extra rows.
    expect(end - first).toBeLessThanOrEqual(lastInView - firstInView + 1 + 4 * overscan)
  })

  test('scrolling within a step keeps the same rows', () => {
    const spans = new Set([0, 5, 10, 15, 20].map((top) => JSON.stringify(rowSpan(pitch, overscan, top + rowStep(overscan) * pitch * 3, viewport))))
    expect(spans.size).toBe(1)
  })

  test('the focused row is drawn wherever it is; the window stops at the last row', () => {
    expect(rowWindow(20, 8, 16, 2)).toEqual([2, 8, 9, 10, 11, 12, 13, 14, 15])
    expect(rowWindow(20, 8, 24, 3)).toEqual([3, ...Array.from({ length: 12 }, (_, i) => 8 + i)])
    expect(rowWindow(20, 0, 8, 19)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 19])
    expect(rowWindow(20, 0, 8, 20)).toEqual([0, 1, 2, 3, 4, 5, 6, 7])
  })
})
