// Pictures the back end renders for the compare view (`render_image`): the whole picture at a
// scale, and tiles of a detail level. Replies become decoded object URLs; tiles are kept in a
// bounded cache (least recently used out), so the page holds a screenful or two of
// pixels and never a whole large photo. Tile requests go out a few at a time, the wanted ones
// first, and wanted no more when the stage has moved on before their turn.
import type { Invoke } from '../../ipc/client'
import type { RenderedImage, ViewRegion } from '../../ipc/records'

export interface Rendered {
  /** Decoded and ready to draw. */
  image: HTMLImageElement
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

/** About 40 MB of decoded tiles (512 x 512 RGBA each). */
export const MAX_TILES = 40
/** Tile renders on their way at once; more would only queue behind the back end's two cores. */
export const TILES_IN_FLIGHT = 3

function dataUrlToObjectUrl(dataUrl: string): string {
  const comma = dataUrl.indexOf(',')
  const mime = /^data:([^;,]+)/.exec(dataUrl)?.[1] ?? 'image/png'
  const text = atob(dataUrl.slice(comma + 1))
  const bytes = new Uint8Array(text.length)
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i)
  return URL.createObjectURL(new Blob([bytes], { type: mime }))
}

/** A reply's picture, decoded, so that drawing it never waits. A decoded image keeps its pixels
 *  without its URL, and gives them back when it is dropped. */
async function decoded(reply: RenderedImage): Promise<Rendered> {
  const url = dataUrlToObjectUrl(reply.image)
  const image = new Image()
  image.src = url
  try {
    await image.decode()
  } finally {
    URL.revokeObjectURL(url)
  }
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

  /** The whole picture at `scale`, not cached. */
  async whole(path: string, scale: number): Promise<Rendered> {
    return decoded(await this.invoke('render_image', { path, scale: Math.min(1, scale), region: null }))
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
    this.tiles.clear()
    this.listeners.clear()
  }

  private pump(): void {
    while (!this.disposed && this.loading.size < TILES_IN_FLIGHT && this.queue.length > 0) {
      const next = this.queue.shift()!
      this.loading.add(next.key)
      void this.fetch(next)
    }
  }

  private async fetch(request: TileRequest): Promise<void> {
    try {
      const reply = await this.invoke('render_image', { path: request.path, scale: request.scale, region: request.region })
      const rendered = await decoded(reply)
      if (this.disposed) return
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
      if (!this.shown.has(key)) this.tiles.delete(key)
    }
  }
}
