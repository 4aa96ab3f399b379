// Small real image files for the load_images calls: two PNGs drawn here, their JPEG versions made
// by quenbly-cli, copied under numbered names until there are as many as asked for.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import zlib from 'node:zlib'

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

function crc32(bytes) {
  let c = 0xffffffff
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const length = Buffer.alloc(4)
  length.writeUInt32BE(data.length)
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([length, body, crc])
}

// An 8-bit RGB or RGBA PNG of smooth colour waves.
function drawPng(width, height, channels) {
  const stride = width * channels
  const pixels = Buffer.alloc(height * stride)
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const at = y * stride + x * channels
      pixels[at] = 128 + 100 * Math.sin(x / 37)
      pixels[at + 1] = 128 + 100 * Math.sin((x + y) / 53)
      pixels[at + 2] = 128 + 100 * Math.cos(y / 29)
      if (channels === 4) pixels[at + 3] = 255 - ((x * 255) / width) * 0.5
    }
  }
  // Rows with the Up filter: a row of smooth waves differs little from the one above.
  const raw = Buffer.alloc(height * (1 + stride))
  for (let y = 0; y < height; ++y) {
    raw[y * (1 + stride)] = 2
    for (let i = 0; i < stride; ++i)
      raw[y * (1 + stride) + 1 + i] = pixels[y * stride + i] - (y > 0 ? pixels[(y - 1) * stride + i] : 0)
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header[8] = 8
  header[9] = channels === 4 ? 6 : 2
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

/**
 * Writes `count` image files into `folder` and returns {paths, description}. JPEGs are made with
 * `cli` (quenbly-cli) when it exists; without it every file is a PNG.
 */
export function writeSampleImages(folder, count, cli) {
  const sources = path.join(folder, 'sources')
  fs.mkdirSync(sources)
  const pngs = [
    ['photo.png', drawPng(640, 480, 3)],
    ['overlay.png', drawPng(480, 360, 4)],
  ].map(([name, bytes]) => {
    fs.writeFileSync(path.join(sources, name), bytes)
    return path.join(sources, name)
  })
  const originals = [...pngs]
  if (fs.existsSync(cli)) {
    execFileSync(cli, ['compress', '--format', 'jpg', '--quality', '80', '--out', sources, ...pngs], { stdio: 'ignore' })
    originals.push(...pngs.map((png) => png.replace(/\.png$/, '.jpg')))
  }

  const paths = []
  for (let i = 0; i < count; ++i) {
    const source = originals[i % originals.length]
    const copy = path.join(folder, `image-${String(i + 1).padStart(4, '0')}${path.extname(source)}`)
    fs.copyFileSync(source, copy)
    paths.push(copy)
  }
  const describe = (file) => `${path.basename(file)} ${Math.round(fs.statSync(file).size / 1024)} KiB`
  return { paths, description: originals.map(describe).join(', ') }
}
