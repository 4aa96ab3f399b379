// A drawn placeholder is an SVG document, and WebKit draws an SVG picture anew on every paint:
// on a fast scroll through thousands of rows that was about a sixth of each frame. Each distinct
// placeholder is therefore turned into a bitmap once, and rows show the bitmap.
import { useEffect, useReducer } from 'react'

const SVG_ADDRESS = 'data:image/svg+xml'
/** Images alike share a placeholder, so a list has few; past this many, the rest stay drawings. */
const MAX_BITMAPS = 2000

/** Placeholder address -> its bitmap's address, or the promise of it while being made. */
const bitmaps = new Map<string, string | Promise<string>>()

async function bitmapOf(svgAddress: string): Promise<string> {
  const picture = new Image()
  picture.src = svgAddress
  await picture.decode()
  const canvas = document.createElement('canvas')
  canvas.width = picture.naturalWidth
  canvas.height = picture.naturalHeight
  canvas.getContext('2d')!.drawImage(picture, 0, 0)
  const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'))
  if (!png) throw new Error('the placeholder could not be drawn')
  return URL.createObjectURL(png)
}

function madeFor(source: string): Promise<string> | null {
  const known = bitmaps.get(source)
  if (known !== undefined) return typeof known === 'string' ? null : known
  if (bitmaps.size >= MAX_BITMAPS) return null
  const making = bitmapOf(source)
    .catch(() => source)
    .then((address) => {
      bitmaps.set(source, address)
      return address
    })
  bitmaps.set(source, making)
  return making
}

/** The address a row shows for `source`: a drawn placeholder's bitmap once made, else `source`. */
export function useThumbnailAddress(source: string): string {
  const [, redraw] = useReducer((n: number) => n + 1, 0)
  const known = bitmaps.get(source)
  useEffect(() => {
    if (!source.startsWith(SVG_ADDRESS)) return
    let shown = true
    void madeFor(source)?.then(() => shown && redraw())
    return () => {
      shown = false
    }
  }, [source])
  return typeof known === 'string' ? known : source
}
