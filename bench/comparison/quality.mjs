// Quality of outputs against their sources: both are rendered to 8-bit RGB PNGs without alpha,
// then scored with butteraugli (Debian's, lower is better; it refuses 4 channels against 3) and
// ImageMagick's PSNR (higher is better).
//   "flatten":   transparent parts composited over white, as a viewer shows them;
//   "alpha-off": alpha simply dropped, as Quenbly's JPEG encoder does.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { basename, extname, join } from 'node:path';
import { createRequire } from 'node:module';
import { convertProgram } from './corpus.mjs';

const sharp = createRequire(import.meta.url)('sharp');

function run(argv) {
  return new Promise((resolve) => {
    const child = spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('close', (status) => resolve({ status, stdout, stderr }));
    child.on('error', (error) => resolve({ status: -1, stdout, stderr: String(error) }));
  });
}

const decoders = {
  '.webp': (input, output) => ['dwebp', '-quiet', input, '-o', output],
  '.avif': (input, output) => ['avifdec', input, output],
};

// Renders `input` (any format the tools write) as an RGB PNG at `output`; `upright` applies the
// EXIF orientation.
async function render(input, output, mode, upright = false) {
  let readable = input;
  const decoder = decoders[extname(input).toLowerCase()];
  if (decoder) {
    readable = `${output}.decoded.png`;
    const decoded = await run(decoder(input, readable));
    if (decoded.status !== 0) return false;
  }
  const alpha = mode === 'flatten' ? ['-background', 'white', '-alpha', 'remove', '-alpha', 'off'] : ['-alpha', 'off'];
  const orient = upright ? ['-auto-orient'] : [];
  const result = await run([convertProgram, readable, ...orient, ...alpha, '-depth', '8', `PNG24:${output}`]);
  return result.status === 0;
}

async function score(reference, candidate) {
  const butteraugli = await run(['butteraugli', reference, candidate]);
  const distance = butteraugli.status === 0 ? Number.parseFloat(butteraugli.stdout) : NaN;
  // compare exits 1 when the images differ; the metric is on stderr either way.
  const psnr = await run(['compare', '-metric', 'PSNR', reference, candidate, 'null:']);
  const text = psnr.stderr.trim().split(/\s+/)[0];
  const decibels = text === 'inf' ? Infinity : Number.parseFloat(text);
  return { butteraugli: distance, psnr: decibels };
}

// The reference rendering of a source image, made once per mode and orientation (the promise is
// shared by the scorings running at the same time).
const references = new Map();
function referenceOf(image, mode, upright, folder) {
  const path = join(folder, `${image.stem}.${mode}${upright ? '.upright' : ''}.png`);
  if (!references.has(path)) {
    mkdirSync(folder, { recursive: true });
    references.set(path, render(image.path, path, mode, upright).then((ok) => (ok ? path : null)));
  }
  return references.get(path);
}

// Scores one output against its source image; null when either cannot be rendered. A tool that
// turned the photo upright (its width and height swapped) is compared with the upright source.
export async function scoreOutput(image, output, mode, { references, renders }) {
  mkdirSync(renders, { recursive: true });
  const rendering = join(renders, basename(output) + '.png');
  if (!(await render(output, rendering, mode))) return null;
  const { width, height } = await sharp(rendering).metadata();
  const upright = width !== image.width || height !== image.height;
  const reference = await referenceOf(image, mode, upright, references);
  return reference ? score(reference, rendering) : null;
}
