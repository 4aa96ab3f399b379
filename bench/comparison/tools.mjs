// The tables of the comparison: for each output format, the tools in it and how each one is run
// on a batch of staged images. The first row of a table is Quenbly at the batch's thread count;
// ratios in the report are that row divided by each other row.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runMeasured, runPerImage } from './measure.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

// Quenbly's quality → AV1 quantiser (0..255) → libaom's 0..63 scale, so that avifenc gets the
// quantiser Quenbly's encoder uses for the same quality.
export function avifQuantizerStep(quality) {
  const f = Math.min(quality, 100) / 100;
  const x = f >= 0.82 ? (1 - f) * 2.6 : f > 0.25 ? 0.875 - 0.5 * f : 1 - f;
  const quantizer = Math.min(255, Math.round(x * 255));
  const qindex = (step) => (step < 62 ? 4 * step : step === 62 ? 249 : 255);
  let best = 0;
  for (let step = 1; step < 64; ++step) if (Math.abs(qindex(step) - quantizer) < Math.abs(qindex(best) - quantizer)) best = step;
  return best;
}

// Sums of the per-image lines of one batch in Quenbly's timing log.
export function readTimingLog(path) {
  const totals = { images: 0, errors: 0, threads: 0, elapsedMs: 0, decodeMs: 0, resizeMs: 0, encodeMs: 0, writeMs: 0, totalMs: 0 };
  if (!existsSync(path)) return totals;
  const number = (line, key) => Number((line.match(new RegExp(` ${key}=([0-9.]+)`)) ?? [])[1] ?? 0);
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    if (line.includes('[quenbly][timing] process_single_image:error ')) totals.errors++;
    else if (line.includes('[quenbly][timing] process_single_image ')) {
      totals.images++;
      for (const key of ['decode', 'resize', 'encode', 'write', 'total']) totals[`${key}Ms`] += number(line, `${key}_ms`);
    } else if (line.includes('[quenbly][timing] compress_batch:pool ')) totals.threads = number(line, 'threads');
    else if (line.includes('[quenbly][timing] compress_batch:done ')) totals.elapsedMs = number(line, 'elapsed_ms');
  }
  return totals;
}

function quenblyRow(name, format, quality, threads, extraArguments = []) {
  return {
    name,
    quenbly: true,
    threads,
    async run(images, out, ctx) {
      const log = join(ctx.stateHome, 'app.quenbly.desktop', 'logs', 'timing.log');
      rmSync(log, { force: true });
      const argv = [ctx.quenblyCli, 'compress', '--format', format, '--quality', String(quality),
        '--threads', String(threads), ...extraArguments, '--out', out, ...images.map((image) => image.path)];
      const env = { ...process.env, XDG_STATE_HOME: ctx.stateHome, XDG_CONFIG_HOME: ctx.configHome };
      const result = await runMeasured(argv, { env });
      const timing = readTimingLog(log);
      const failures = result.status === 0 ? [] : [{ status: result.status, stderr: result.stderr }];
      return { ...result, failures, timing };
    },
  };
}

function sharpRow(name, format, options, resize = null) {
  return {
    name,
    async run(images, out, ctx) {
      const plan = join(out, '..', `${name.replace(/\W+/g, '_')}-plan.json`);
      writeFileSync(plan, JSON.stringify({
        format, options, resize, concurrency: ctx.threads,
        jobs: images.map((image) => ({ input: image.path, output: join(out, `${image.stem}.${ctx.table.extension}`) })),
      }));
      // libuv's pool carries sharp's work: give it at least one thread per image in flight.
      const env = { ...process.env, UV_THREADPOOL_SIZE: String(Math.max(4, ctx.threads)) };
      const result = await runMeasured([process.execPath, join(here, 'sharp_batch.mjs'), plan], { env });
      return { ...result, failures: result.status === 0 ? [] : [{ status: result.status, stderr: result.stderr }] };
    },
  };
}

// A tool that takes one image per process, run `threads` at a time. `accepted` exit statuses
// other than 0 are answers rather than failures (pngquant's 99: quality not reachable).
function commandRow(name, program, argvOf, { once = false, accepted = [] } = {}) {
  return {
    name,
    program,
    once,
    async run(images, out, ctx) {
      const result = await runPerImage(images, ctx.threads,
        (image) => [program, ...argvOf(image, join(out, `${image.stem}.${ctx.table.extension}`), ctx)]);
      result.failures = result.failures.filter((f) => !accepted.includes(f.status));
      return result;
    },
  };
}

// oxipng compiled to WebAssembly, in this process: its sizes count, its times do not (WebAssembly
// is not the native program).
function oxipngRow(name) {
  let optimise;
  return {
    name,
    once: true,
    untimed: true,
    async available() {
      try {
        const oxipng = await import('@jsquash/oxipng/optimise.js');
        const wasm = readFileSync(require.resolve('@jsquash/oxipng/codec/pkg/squoosh_oxipng_bg.wasm'));
        await oxipng.init(await WebAssembly.compile(wasm));
        optimise = oxipng.default;
        return true;
      } catch {
        return false;
      }
    },
    async run(images, out, ctx) {
      const started = process.hrtime.bigint();
      for (const image of images) {
        const bytes = await optimise(readFileSync(image.path), { level: 2 });
        writeFileSync(join(out, `${image.stem}.${ctx.table.extension}`), Buffer.from(bytes));
      }
      return { wallSeconds: Number(process.hrtime.bigint() - started) / 1e9, cpuSeconds: NaN, peakRssKiB: NaN, failures: [] };
    },
  };
}

// The resize workflow: photos shrunk to 1600 px on the long edge (never enlarged; Lanczos, which is
// sharp's default kernel too), then JPEG quality 75.
export function resizeRows(threads) {
  return [
    quenblyRow('Quenbly', 'jpg', 75, threads, ['--resize', 'long-edge:1600']),
    sharpRow('sharp mozjpeg', 'jpeg', { quality: 75, mozjpeg: true, progressive: true },
      { width: 1600, height: 1600, fit: 'inside', withoutEnlargement: true }),
  ];
}

// Quality 60 sits on the palette path of the PNG encoder (below 70): quantiser minimum
// truncate(60 × 0.55) = 33, target 60, speed 4.
const paletteQuality = 60;
const paletteMinimum = Math.trunc(paletteQuality * 0.55);

export function makeTables({ threads, codecThreads, pngTool, zopflipng }) {
  const avifStep = avifQuantizerStep(50);
  return [
    {
      id: 'jpeg',
      title: 'JPEG, quality 75 (all images)',
      extension: 'jpg',
      pngOnly: false,
      quality: 'alpha-off',  // Quenbly's JPEG drops alpha without compositing: compare the same way
      rows: [
        quenblyRow('Quenbly', 'jpg', 75, threads),
        ...(threads > 1 ? [{ ...quenblyRow('Quenbly, 1 thread', 'jpg', 75, 1), efficiencyOf: 'Quenbly' }] : []),
        sharpRow('sharp mozjpeg', 'jpeg', { quality: 75, mozjpeg: true, progressive: true }),
        commandRow('cjpeg (turbo) -progressive -optimize', 'cjpeg',
          (image, output) => ['-quality', '75', '-progressive', '-optimize', '-outfile', output, image.ppm]),
      ],
    },
    {
      id: 'webp',
      title: 'WebP, quality 75 (all images)',
      extension: 'webp',
      pngOnly: false,
      quality: 'flatten',
      rows: [
        quenblyRow('Quenbly', 'webp', 75, threads),
        sharpRow('sharp', 'webp', { quality: 75 }),
        commandRow('cwebp -q 75', 'cwebp', (image, output) => ['-quiet', '-q', '75', '-metadata', 'none', image.path, '-o', output]),
      ],
    },
    {
      id: 'avif',
      title: `AVIF, quality 50 (all images; avifenc at Quenbly's quantiser ${avifStep}, 4:4:4, ${codecThreads} codec threads)`,
      extension: 'avif',
      pngOnly: false,
      quality: 'flatten',
      rows: [
        quenblyRow('Quenbly', 'avif', 50, threads),
        sharpRow('sharp effort 1', 'avif', { quality: 50, effort: 1 }),
        commandRow('avifenc -s 8', 'avifenc', (image, output) => ['-s', '8', '-j', String(codecThreads), '-d', '8', '-y', '444',
          '--min', String(avifStep), '--max', String(avifStep), '--minalpha', String(avifStep), '--maxalpha', String(avifStep),
          '--ignore-exif', '--ignore-xmp', '--ignore-icc', image.path, output]),
      ],
    },
    {
      id: 'png',
      title: 'PNG lossless, quality 75 (PNG images)',
      extension: 'png',
      pngOnly: true,
      quality: null,  // lossless
      rows: [
        quenblyRow('Quenbly (preset 1)', 'png', 75, threads),
        // Preset 2 serves resized images only: one run is enough to place it.
        ...(pngTool ? [commandRow('Quenbly optimiser preset 2', pngTool, (image, output) => ['optimize', '2', image.path, output], { once: true })] : []),
        commandRow('optipng -o2', 'optipng', (image, output) => ['-quiet', '-o2', '-strip', 'all', '-force', '-out', output, image.path]),
        // About 25 times slower than Quenbly: asked for, not run by default.
        ...(zopflipng ? [commandRow('zopflipng', 'zopflipng', (image, output) => ['-y', image.path, output], { once: true })] : []),
        oxipngRow('oxipng (wasm) level 2'),
      ],
    },
    {
      id: 'palette',
      title: `PNG palette, quality ${paletteQuality} (PNG images; quantiser range ${paletteMinimum}-${paletteQuality}, speed 4)`,
      extension: 'png',
      pngOnly: true,
      quality: 'flatten',
      rows: [
        quenblyRow('Quenbly', 'png', paletteQuality, threads),
        commandRow('pngquant --speed 4', 'pngquant',
          (image, output) => ['--speed', '4', '--quality', `${paletteMinimum}-${paletteQuality}`, '--force', '--output', output, image.path],
          { accepted: [99] }),
        sharpRow('sharp palette effort 7', 'png', { palette: true, quality: paletteQuality, effort: 7 }),
      ],
    },
  ];
}

export function prepareOutputFolder(folder) {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
}
