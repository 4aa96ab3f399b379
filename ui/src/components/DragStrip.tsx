// The 30-pixel strip along the top edge that stands in for a title bar and drags the window.
import type { MouseEvent } from 'react'
import { shell } from '../shell/services'

export function DragStrip() {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button === 0) shell.startDragging().catch(() => {})
  }
  return (
    <div
      data-window-drag-region=""
      onMouseDown={onMouseDown}
      className="fixed inset-x-0 top-0 z-50 bg-app-panel"
      style={{ height: 'var(--app-titlebar-height)' }}
    />
  )
}
