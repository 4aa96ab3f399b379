// The window's drag-and-drop notices for as long as a component is shown. The handler may change
// between renders without the subscription being made again.
import { useEffect } from 'react'
import { shell, type DragDropNotice } from '../shell/services'
import { useLatest } from './useLatest'

export function useDragDropNotices(onNotice: (notice: DragDropNotice) => void): void {
  const latest = useLatest(onNotice)
  useEffect(() => {
    let closed = false
    let unlisten = () => {}
    shell
      .onDragDrop((notice) => latest.current(notice))
      .then(
        (stop) => (closed ? stop() : (unlisten = stop)),
        () => {},
      )
    return () => {
      closed = true
      unlisten()
    }
  }, [latest])
}
