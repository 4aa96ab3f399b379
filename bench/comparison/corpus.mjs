// The images of a comparison: found in a folder, described (size in pixels, channels), and staged
// under unique names so that every tool's outputs can be matched to their input by file stem.
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, extname, join, relative } from 'node:path';

const require = createRequire(import.meta.url);
const sharp = require('sharp');

// ImageMagick's own program, not a stand-in that may come first on PATH.
export const convertProgram = existsSync('/usr/bin/convert') ? '/usr/bin/convert' : 'convert';

const inputExtensions = new Set(['.png', '.jpg', '.jpeg']);  // what every peer reads

function walk(folder) {
  return readdirSync(folder, { withFileTypes: true })
    .sort((a, b) => a.name.localeCompare(b.name))
    .flatMap((entry) => {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) return walk(path);
      return entry.isFile() && inputExtensions.has(extname(entry.name).toLowerCase()) ? [path] : [];
    });
}

// The shared corpus's photos and PNGs: the Kodak set, the extra PNGs (with alpha) and the JPEG
// photos; every other folder there holds codec edge cases rather than typical inputs.
export function defaultCorpusFiles(corpus) {
  const kodak = join(corpus, 'kodak');
  const extra = join(corpus, 'png-extra');
  const jpeg = join(corpus, 'jpeg');
  if (![kodak, extra, jpeg].every(existsSync)) return null;
  return [...walk(kodak), ...walk(extra), ...walk(jpeg).filter((path) => basename(path).startsWith('photo_'))];
}

export function folderFiles(folder) {
  return walk(folder);
}

// Images spread evenly from the first to the last, so a small subset still mixes the folders.
export function spreadSubset(files, count) {
  if (!count || count >= files.length) return files;
  if (count === 1) return [files[0]];
  return Array.from({ length: count }, (_, i) => files[Math.round((i * (files.length - 1)) / (count - 1))]);
}

// Copies the images to `folder` as NNN-stem.ext and describes each one. Images that sharp cannot
// read are left out with a note on stderr.
export async function stageImages(files, folder, root) {
  mkdirSync(folder, { recursive: true });
  const images = [];
  for (const [index, source] of files.entries()) {
    let meta;
    try {
      meta = await sharp(source, { limitInputPixels: false }).metadata();
    } catch (error) {
      console.error(`compare: leaving out ${source}: ${error.message}`);
      continue;
    }
    const ext = extname(source).toLowerCase();
    const stem = `${String(index).padStart(3, '0')}-${basename(source, extname(source)).replace(/[^A-Za-z0-9_.-]/g, '_')}`;
    const staged = join(folder, stem + ext);
    copyFileSync(source, staged);
    images.push({
      source,
      label: relative(root, source),
      stem,
      path: staged,
      isPng: ext === '.png',
      width: meta.width,
      height: meta.height,
      channels: meta.channels,
      megapixels: (meta.width * meta.height) / 1e6,
      bytes: statSync(source).size,
    });
  }
  return images;
}

// 8-bit PPM copies (alpha dropped) for cjpeg, which reads no PNG; made once, outside the timing.
export function makePpmCopies(images, folder) {
  mkdirSync(folder, { recursive: true });
  for (const image of images) {
    image.ppm = join(folder, `${image.stem}.ppm`);
    const result = spawnSync(convertProgram, [image.path, '-alpha', 'off', '-depth', '8', `ppm:${image.ppm}`]);
    if (result.status !== 0) throw new Error(`convert could not make ${image.ppm}: ${result.stderr}`);
  }
}
