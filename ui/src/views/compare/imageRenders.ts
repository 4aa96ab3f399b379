// Pictures the back end renders for the compare view (`render_image`): the whole picture at a
// scale, and tiles of a detail level. A reply names where its pixels wait; they are fetched
// as bytes and made into bitmaps, which draw without decoding. Tiles are kept in a bounded cache
// (least recently used out, their bitmaps closed), so the page holds a screenful or two of pixels
// and never a whole large photo. Tile requests go out a few at a time, the wanted ones first, and
// wanted no more when the stage has moved on before their turn.
import type { Invoke } from '../../ipc/client'
import type { RenderedImage, ViewRegion } from '../../ipc/records'

export interface Rendered {
  /** Ready to draw; closed once dropped. */
  image: ImageBitmap
  width: number
  height: number
  format: string
}

export interface TileRequest {
  key: string
  path: string
  scale: number
  region: ViewRegion
}

/** About 40 MB of tiles (512 x 512 RGBA each). */
export const MAX_TILES = 40
/** Tile renders on their way at once; more would only queue behind the back end's two cores. */
export const TILES_IN_FLIGHT = 3

/**
 * RGB rows as the RGBA that ImageData takes, opaque: one 32-bit store a pixel, a few times faster
 * than four byte stores on a screenful. The word's bytes lie in memory low first (every processor
 * the app is built for is little-endian), so R goes in the low byte and the alpha in the high one.
 */
function withAlpha(rgb: Uint8Array, pixels: number): Uint8ClampedArray<ArrayBuffer> {
  const rgba = new Uint8ClampedArray(pixels * 4)
  const words = new Uint32Array(rgba.buffer)
  for (let i = 0, j = 0; i < pixels; i++, j += 3) words[i] = 0xff000000 | (rgb[j + 2]! << 16) | (rgb[j + 1]! << 8) | rgb[j]!
  return rgba
}

/** A reply's picture, fetched from where the back end keeps it until asked. */
export async function fetchRendered(reply: RenderedImage): Promise<Rendered> {
  const { address, width, height, channels } = reply.picture
  const response = await fetch(address)
  if (!response.ok) throw new Error(`The rendered picture could not be fetched (${response.status})`)
  const bytes = await response.arrayBuffer()
  if (bytes.byteLength !== width * height * channels) throw new Error('The rendered picture arrived incomplete')
  const rgba = channels === 4 ? new Uint8ClampedArray(bytes) : withAlpha(new Uint8Array(bytes), width * height)
  const image = await createImageBitmap(new ImageData(rgba, width, height))
  return { image, width: reply.width, height: reply.height, format: reply.format }
}

export const tileKey = (path: string, scale: number, region: ViewRegion) =>
  `${path}\u0000${scale}:${region.x}:${region.y}`

export class ImageRenders {
  private readonly tiles = new Map<string, Rendered>()
  private readonly loading = new Set<string>()
  private queue: TileRequest[] = []
  /** The tiles the stage shows now: never evicted, so the bound is this many or MAX_TILES. */
  private shown = new Set<string>()
  private readonly listeners = new Set<() => void>()
  private disposed = false

  constructor(private readonly invoke: Invoke, private readonly maxTiles = MAX_TILES) {}

  /** The whole picture (or only `region` of it) at `scale`, not cached: the caller closes its bitmap. */
  async whole(path: string, scale: number, region: ViewRegion | null = null): Promise<Rendered> {
    return fetchRendered(await this.invoke('render_image', { path, scale: Math.min(1, scale), region }))
  }

  /** The cached tile, marked as just used. */
  tile(key: string): Rendered | undefined {
    const tile = this.tiles.get(key)
    if (tile) {
      this.tiles.delete(key)
      this.tiles.set(key, tile)
    }
    return tile
  }

  /** Replaces the wish list: these tiles, in this order, are fetched when not cached. */
  want(requests: TileRequest[]): void {
    this.shown = new Set(requests.map((r) => r.key))
    this.queue = requests.filter((r) => !this.tiles.has(r.key) && !this.loading.has(r.key))
    this.pump()
  }

  /** Called whenever a tile arrives. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }

  dispose(): void {
    this.disposed = true
    this.queue = []
    for (const tile of this.tiles.values()) tile.image.close()
    this.tiles.clear()
    this.listeners.clear()
  }

  private pump(): void {
    while (!this.disposed && this.loading.size < TILES_IN_FLIGHT && this.queue.length > 0) {
      const next = this.queue.shift()!
      this.loading.add(next.key)
      void this.load(next)
    }
  }

  private async load(request: TileRequest): Promise<void> {
    try {
      const reply = await this.invoke('render_image', { path: request.path, scale: request.scale, region: request.region })
      const rendered = await fetchRendered(reply)
      if (this.disposed) return rendered.image.close()
      this.tiles.set(request.key, rendered)
      this.evict()
      for (const listener of this.listeners) listener()
    } catch {
      // The stage keeps showing the coarser picture there; the tile is asked for again when wanted.
    } finally {
      this.loading.delete(request.key)
      this.pump()
    }
  }

  private evict(): void {
    for (const key of this.tiles.keys()) {
      if (this.tiles.size <= this.maxTiles) break
      if (this.shown.has(key)) continue
      this.tiles.get(key)?.image.close()
      this.tiles.delete(key)
    }
  }
}
