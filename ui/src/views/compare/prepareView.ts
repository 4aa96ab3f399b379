// Decodes the back end starts before the compare view asks for its pictures: the opened image's
// at the click (the page lays the view out meanwhile, and the view's own renders then wait only
// for what is left of them), and, once it is shown, its neighbours' at low priority, so stepping
// to them is quick. Only head starts: a render decodes whatever was not prepared.
import { invoke } from '../../ipc/client'
import { appStore } from '../../page'
import type { FileEntry } from '../../store/state'
import { compareCase } from './compareEntries'
import type { Size } from './viewport'

const picturesOf = (files: readonly (FileEntry | null | undefined)[]) =>
  files.flatMap((f) => {
    const shown = f ? compareCase(f) : null
    return shown?.kind === 'compare' ? [shown.original, shown.output] : []
  })

function prepare(files: readonly (FileEntry | null | undefined)[], box: Size, ahead: boolean): void {
  const paths = picturesOf(files)
  if (paths.length > 0) invoke('prepare_view', { paths, width: box.width, height: box.height, ahead }).catch(() => {})
}

/**
 * The image about to open (clicked, or likely to be: the pointer rests on its row), for the
 * window's size in device pixels: the stage is no larger, so that serves its fit.
 */
export function prepareOpening(id: string): void {
  const dpr = window.devicePixelRatio || 1
  const entry = appStore.getState().files.find((f) => f.id === id)
  prepare([entry], { width: Math.round(window.innerWidth * dpr), height: Math.round(window.innerHeight * dpr) }, false)
}

/** The images either side of the one shown, for the stage's size in device pixels. */
export const prepareNeighbours = (files: readonly (FileEntry | null)[], stage: Size) => prepare(files, stage, true)
