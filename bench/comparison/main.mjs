// The peer comparison: every tool of every format table runs over the same staged images with the
// same concurrency, interleaved run by run; then sizes, quality, batch figures and memory are
// derived and printed as one table per format (see bench/README.md for how to read them).
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { availableParallelism, loadavg, tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { convertProgram, defaultCorpusFiles, folderFiles, makePpmCopies, spreadSubset, stageImages } from './corpus.mjs';
import { forEachLimited, median } from './measure.mjs';
import { scoreOutput } from './quality.mjs';
import { batchOverhead, bytesRatio, format, meanQuality, pairedRatio, targetLine, textTable } from './report.mjs';
import { makeTables, prepareOutputFolder, resizeRows } from './tools.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const bench = resolve(here, '..');
const root = resolve(bench, '..');

const usage = `usage: bench/compare [OPTIONS] [FOLDER]

Times Quenbly against sharp and the Debian command-line encoders and optimisers on the PNG and
JPEG images of FOLDER (default: the photos and PNGs of ../shared/corpus), one table per output
format, and keeps the report in bench/results/.

  --runs N             interleaved runs per tool (default 5; medians are reported)
  --threads N          images in flight for every tool (default: processors, at most 8)
  --formats LIST       comma-separated subset of jpeg,webp,avif,png,palette,resize (default:
                       all; resize: 24 MP photos to 1600 px long edge and JPEG q75)
  --subset N           only N images spread over the set (a quick run)
  --quality-max-mp X   score quality on images up to X megapixels (default 1.1; 0: none)
  --skip LIST          comma-separated tools to leave out, by the start of their name
                       (e.g. cjpeg,sharp palette)
  --zopflipng          add zopflipng to the lossless PNG table (one run; slow)
  --no-memory          skip the peak-memory batch of 24 MP photos
  --quenbly PATH       quenbly-cli to measure (default: build/quenbly-cli)
  --png-tool PATH      the optimiser's command-line access (default: build/bench/png_tool)
  --keep               keep the outputs (their folder is printed)
  -h, --help           show this help`;

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    runs: { type: 'string', default: '5' },
    threads: { type: 'string' },
    formats: { type: 'string', default: 'jpeg,webp,avif,png,palette,resize' },
    subset: { type: 'string' },
    'quality-max-mp': { type: 'string', default: '1.1' },
    skip: { type: 'string', default: '' },
    zopflipng: { type: 'boolean', default: false },
    'no-memory': { type: 'boolean', default: false },
    quenbly: { type: 'string', default: join(root, 'build', 'quenbly-cli') },
    'png-tool': { type: 'string', default: join(root, 'build', 'bench', 'png_tool') },
    keep: { type: 'boolean', default: false },
    help: { type: 'boolean', short: 'h', default: false },
  },
});
if (options.help) {
  console.log(usage);
  process.exit(0);
}
const fail = (message) => {
  console.error(`compare: ${message}`);
  process.exit(2);
};
const positiveInteger = (text, name) => {
  const value = Number(text);
  if (!Number.isInteger(value) || value < 1) fail(`${name} must be a whole number of at least 1, not "${text}"`);
  return value;
};
const runs = positiveInteger(options.runs, '--runs');
const threads = options.threads ? positiveInteger(options.threads, '--threads') : Math.min(availableParallelism(), 8);
const subset = options.subset ? positiveInteger(options.subset, '--subset') : 0;
const qualityMaxMp = Number(options['quality-max-mp']);
if (!Number.isFinite(qualityMaxMp) || qualityMaxMp < 0) fail('--quality-max-mp must be a number of megapixels');
const skipped = options.skip.split(',').map((s) => s.trim()).filter(Boolean);
const log = (text) => console.error(`compare: ${text}`);
const startedAt = Date.now();
const loadAtStart = loadavg();

function onPath(program) {
  if (program.includes('/')) return existsSync(program);
  return (process.env.PATH ?? '').split(delimiter).some((dir) => dir && existsSync(join(dir, program)));
}
function firstLine(argv) {
  const result = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8' });
  return `${result.stdout ?? ''}${result.stderr ?? ''}`.trim().split('\n')[0] ?? '';
}

// Quenbly is measured once its command line can compress; until then the peers still run.
const quenblyCli = resolve(options.quenbly);
const quenblyReady = existsSync(quenblyCli) && spawnSync(quenblyCli, ['compress', '--help'], { stdio: 'ignore' }).status === 0;
if (!quenblyReady) log(`${quenblyCli} cannot compress (not built, or without the compress command): Quenbly's rows are left out`);
const pngTool = existsSync(options['png-tool']) ? resolve(options['png-tool']) : null;

// The images.
const defaultCorpus = resolve(root, '..', 'shared', 'corpus');
let files;
if (positionals.length > 1) fail('give at most one folder');
if (positionals.length === 1) {
  const folder = resolve(positionals[0]);
  if (!existsSync(folder) || !statSync(folder).isDirectory()) fail(`${folder} is not a folder`);
  files = folderFiles(folder);
} else {
  files = defaultCorpusFiles(defaultCorpus);
  if (!files) fail(`the shared corpus is not at ${defaultCorpus}: give a folder of PNG and JPEG images`);
}
files = spreadSubset(files, subset);
if (files.length === 0) fail('no PNG or JPEG images found');

const work = mkdtempSync(join(tmpdir(), 'quenbly-compare-'));
if (!options.keep) process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const images = await stageImages(files, join(work, 'inputs'), positionals.length ? resolve(positionals[0]) : defaultCorpus);
makePpmCopies(images, join(work, 'ppm'));
const pngImages = images.filter((image) => image.isPng);
log(`${images.length} images (${pngImages.length} PNG), ${threads} at a time, ${runs} runs`);

const ctx = {
  threads,
  quenblyCli,
  stateHome: join(work, 'state'),
  configHome: join(work, 'config'),
};
const wanted = new Set(options.formats.split(',').map((s) => s.trim()));
for (const id of wanted) if (!['jpeg', 'webp', 'avif', 'png', 'palette', 'resize'].includes(id)) fail(`unknown format "${id}" in --formats`);
const tables = makeTables({ threads, codecThreads: availableParallelism(), pngTool, zopflipng: options.zopflipng }).filter((t) => wanted.has(t.id));

// Drops rows whose program is missing, and Quenbly's rows while its command line cannot compress.
async function usableRows(table) {
  const rows = [];
  for (const row of table.rows) {
    if (row.quenbly && !quenblyReady) continue;
    if (skipped.some((prefix) => row.name.startsWith(prefix))) continue;
    if (row.program && !onPath(row.program)) {
      log(`${row.program} is missing: "${row.name}" is left out`);
      continue;
    }
    if (row.available && !(await row.available())) {
      log(`"${row.name}" could not be loaded: left out`);
      continue;
    }
    rows.push(row);
  }
  return rows;
}

function outputSizes(folder, extension, batch) {
  const sizes = new Map();
  for (const image of batch) {
    const path = join(folder, `${image.stem}.${extension}`);
    if (existsSync(path)) sizes.set(image.stem, statSync(path).size);
  }
  return sizes;
}

// Timed runs, interleaved: in every run each tool goes once, starting one place further along.
const results = [];
for (const table of tables) {
  const batch = table.pngOnly ? pngImages : images;
  if (batch.length === 0) continue;
  const rows = await usableRows(table);
  const entries = rows.map((row, index) => ({ row, runs: [], failures: [], folder: join(work, 'out', table.id, String(index)) }));
  for (let run = 0; run < runs; ++run) {
    for (let k = 0; k < entries.length; ++k) {
      const entry = entries[(k + run) % entries.length];
      if (entry.row.once && run > 0) continue;
      prepareOutputFolder(entry.folder);
      const measured = await entry.row.run(batch, entry.folder, { ...ctx, table });
      entry.runs.push(measured);
      if (run === 0) entry.failures = measured.failures;
      log(`${table.id} run ${run + 1}/${runs}: ${entry.row.name} ${measured.wallSeconds.toFixed(2)} s`);
    }
  }
  for (const entry of entries) {
    entry.bytes = outputSizes(entry.folder, table.extension, batch);
    entry.quality = new Map();
  }
  results.push({ table, batch, entries });
}

// Quality, after the timing so that it does not disturb it; on the images up to the size limit.
for (const { table, batch, entries } of results) {
  if (!table.quality || qualityMaxMp === 0) continue;
  const scored = batch.filter((image) => image.megapixels <= qualityMaxMp);
  const jobs = entries.flatMap((entry) => scored.filter((image) => entry.bytes.has(image.stem)).map((image) => ({ entry, image })));
  log(`${table.id}: scoring ${jobs.length} outputs`);
  const folders = { references: join(work, 'references'), renders: '' };
  await forEachLimited(jobs, threads, async ({ entry, image }) => {
    const output = join(entry.folder, `${image.stem}.${table.extension}`);
    const scored = await scoreOutput(image, output, table.quality, { ...folders, renders: join(work, 'renders', table.id, String(entries.indexOf(entry))) });
    if (scored) entry.quality.set(image.stem, scored);
  });
}

// JPEG photos of 24 MP, made from the largest photo of the set: `count` copies of one file.
const largeWidth = 6000;
const largeHeight = 4000;
function largePhotos(count) {
  const source = [...images].filter((image) => !image.isPng).sort((a, b) => b.megapixels - a.megapixels)[0] ?? images[0];
  const folder = join(work, 'large');
  mkdirSync(folder, { recursive: true });
  const first = join(folder, 'large-1.jpg');
  if (!existsSync(first)) {
    const made = spawnSync(convertProgram, [source.path, '-resize', `${largeWidth}x${largeHeight}!`, '-quality', '90', first]);
    if (made.status !== 0) return null;
  }
  return Array.from({ length: count }, (_, i) => {
    const path = join(folder, `large-${i + 1}.jpg`);
    if (!existsSync(path)) writeFileSync(path, readFileSync(first));
    return { path, stem: `large-${i + 1}`, bytes: statSync(first).size, megapixels: (largeWidth * largeHeight) / 1e6 };
  });
}

// Peak memory for a batch of 24 MP photos with the batch's threads, against
// 2 × (decoded + encoded + source bytes of the two largest images) + 60 MB.
async function largePhotoMemory() {
  const width = largeWidth;
  const height = largeHeight;
  const count = Math.max(4, 2 * threads);
  const photos = largePhotos(count);
  if (!photos) return null;
  const out = join(work, 'large-out');
  const rows = [];
  for (const table of makeTables({ threads, codecThreads: availableParallelism(), pngTool: null }).filter((t) => t.id === 'jpeg')) {
    for (const row of table.rows.filter((r) => (r.quenbly ? quenblyReady && r.threads === threads : r.name.startsWith('sharp')))) {
      prepareOutputFolder(out);
      const measured = await row.run(photos, out, { ...ctx, table });
      const encoded = [...outputSizes(out, 'jpg', photos).values()].sort((a, b) => b - a);
      rows.push({ name: row.name, measured, encoded, quenbly: !!row.quenbly });
      log(`memory: ${row.name} ${format.mib(measured.peakRssKiB)} MiB`);
    }
  }
  const decoded = width * height * 3;  // JPEG decodes to 8-bit RGB
  const quenbly = rows.find((r) => r.quenbly);
  const inFlight = Math.min(threads, count);
  const limitBytes = quenbly
    ? 2 * quenbly.encoded.slice(0, inFlight).reduce((sum, encoded) => sum + decoded + encoded + photos[0].bytes, 0) + 60e6
    : NaN;
  return { count, width, height, sourceBytes: photos[0].bytes, rows, limitBytes };
}
const memory = options['no-memory'] || images.length === 0 ? null : await largePhotoMemory();

// The resize workflow on 24 MP photos (four per image in flight), interleaved like the tables.
async function resizeWorkflow() {
  const photos = largePhotos(4 * threads);
  if (!photos) return null;
  const rows = resizeRows(threads).filter((row) => (row.quenbly ? quenblyReady : !skipped.some((p) => row.name.startsWith(p))));
  const entries = rows.map((row, index) => ({ row, runs: [], failures: [], folder: join(work, 'out', 'resize', String(index)) }));
  const table = { id: 'resize', extension: 'jpg' };
  for (let run = 0; run < runs; ++run) {
    for (let k = 0; k < entries.length; ++k) {
      const entry = entries[(k + run) % entries.length];
      prepareOutputFolder(entry.folder);
      const measured = await entry.row.run(photos, entry.folder, { ...ctx, table });
      entry.runs.push(measured);
      if (run === 0) entry.failures = measured.failures;
      log(`resize run ${run + 1}/${runs}: ${entry.row.name} ${measured.wallSeconds.toFixed(2)} s`);
    }
  }
  for (const entry of entries) entry.bytes = outputSizes(entry.folder, 'jpg', photos);
  return { photos, entries };
}
const resized = wanted.has('resize') && images.length > 0 ? await resizeWorkflow() : null;

// The report.
const lines = [];
const cpu = (readFileSync('/proc/cpuinfo', 'utf8').match(/model name\s*:\s*(.*)/) ?? [])[1] ?? 'unknown CPU';
const commit = spawnSync('git', ['-C', root, 'describe', '--always', '--dirty'], { encoding: 'utf8' }).stdout.trim();
lines.push(`Quenbly peer comparison, ${new Date().toISOString().replace(/\.\d+Z$/, 'Z')}, commit ${commit || 'unknown'}`);
lines.push(`Machine: ${cpu}, ${availableParallelism()} logical processors; load average ${loadAtStart[0].toFixed(1)} at the start, ${loadavg()[0].toFixed(1)} at the end`);
lines.push(`Images: ${images.length} (${pngImages.length} PNG), ${images.reduce((s, i) => s + i.megapixels, 0).toFixed(1)} MP, ${format.bytes(images.reduce((s, i) => s + i.bytes, 0))} bytes${positionals.length ? ` from ${resolve(positionals[0])}` : ' from the shared corpus (kodak, png-extra, jpeg/photo_*)'}${subset ? `, subset of ${subset}` : ''}`);
lines.push(`Every tool: ${threads} images in flight; ${runs} interleaved runs, medians; ratios are Quenbly ÷ tool, run by run.`);
lines.push(`Peers: sharp ${JSON.parse(readFileSync(join(bench, 'node_modules', 'sharp', 'package.json'), 'utf8')).version}; ${
  [['cjpeg', '-version'], ['cwebp', '-version'], ['avifenc', '--version'], ['pngquant', '--version'], ['optipng', '-v']]
    .filter(([p]) => onPath(p)).map(([p, flag]) => `${p} ${firstLine([p, flag]).replace(/^.*?(\d+\.\d+(\.\d+)?).*$/, '$1')}`).join('; ')}`);
if (!quenblyReady) lines.push('Quenbly: not measured (quenbly-cli without the compress command)');
lines.push('');

const summary = [];
for (const { table, batch, entries } of results) {
  const megapixels = batch.reduce((s, i) => s + i.megapixels, 0);
  const inputBytes = batch.reduce((s, i) => s + i.bytes, 0);
  const ours = entries.find((e) => e.row.quenbly);
  const scoredStems = new Set(batch.filter((i) => i.megapixels <= qualityMaxMp).map((i) => i.stem)
    .filter((stem) => entries.every((e) => !table.quality || e.quality.size === 0 || e.quality.has(stem))));
  const header = ['tool', 'runs', 'wall s', 'img/s', 'ms/MP', 'CPU s', 'RSS MiB', 'bytes', 'of input',
    ...(table.quality ? ['butteraugli', 'PSNR dB'] : []), 'time Q÷', 'CPU Q÷', 'bytes Q÷'];
  const rows = entries.map((entry) => {
    const wall = median(entry.runs.map((r) => r.wallSeconds));
    const cpuSeconds = median(entry.runs.map((r) => r.cpuSeconds));
    const bytes = [...entry.bytes.values()].reduce((s, v) => s + v, 0);
    const missing = batch.length - entry.bytes.size;
    const isOurs = entry === ours;
    return [
      entry.row.name,
      entry.runs.length,
      entry.row.untimed ? '(wasm)' : format.seconds(wall),
      entry.row.untimed ? '—' : format.number(batch.length / wall, 2),
      entry.row.untimed ? '—' : format.number((wall * 1000) / megapixels, 0),
      format.seconds(cpuSeconds),
      format.mib(median(entry.runs.map((r) => r.peakRssKiB))),
      `${format.bytes(bytes)}${missing ? ` (${missing} none)` : ''}`,
      format.percent(bytes / inputBytes),
      ...(table.quality ? [format.number(meanQuality(entry, scoredStems, 'butteraugli'), 3), format.number(meanQuality(entry, scoredStems, 'psnr'), 2)] : []),
      isOurs || !ours ? '' : format.ratio(pairedRatio(ours, entry)),
      isOurs || !ours ? '' : format.ratio(pairedRatio(ours, entry, 'cpuSeconds')),
      isOurs || !ours ? '' : format.ratio(bytesRatio(ours, entry)),
    ];
  });
  lines.push(`== ${table.title}: ${batch.length} images, ${megapixels.toFixed(1)} MP, ${format.bytes(inputBytes)} bytes in`);
  lines.push(textTable(header, rows));
  if (table.quality) lines.push(`Quality: mean over ${scoredStems.size} images up to ${qualityMaxMp} MP (${table.quality === 'flatten' ? 'alpha composited over white' : 'alpha dropped'}); butteraugli lower is better.`);
  for (const entry of entries) {
    for (const failure of entry.failures) lines.push(`Failure: ${entry.row.name}: ${failure.item ? `${failure.item.label} ` : ''}status ${failure.status}: ${failure.stderr.trim().split('\n').slice(-2).join(' / ')}`);
  }
  // A comparison with a tool that failed on some images would compare different work.
  const failed = (...rows) => rows.some((row) => row.failures.length > 0);
  if (ours) {
    const timing = ours.runs[0].timing;
    if (timing && timing.totalMs > 0) {
      const share = (ms) => format.percent(ms / timing.totalMs);
      const inBatch = 1 - timing.totalMs / (timing.elapsedMs * (timing.threads || ours.row.threads));
      lines.push(`Quenbly: batch overhead ${format.percent(batchOverhead(ours))} (${format.percent(inBatch)} inside compress_batch, run 1); of the images' time, decode ${share(timing.decodeMs)}, encode ${share(timing.encodeMs)}, write ${share(timing.writeMs)}; ${timing.errors} failed`);
    }
    const single = entries.find((e) => e.row.efficiencyOf === ours.row.name);
    if (single) {
      const efficiency = failed(ours, single) ? NaN : pairedRatio(single, ours) / threads;
      lines.push(`Quenbly: 1 → ${threads} thread efficiency (t1 ÷ (${threads} × t${threads})) ${format.percent(efficiency)}`);
      summary.push(targetLine(`${threads}-thread efficiency > 90 %`, efficiency, efficiency > 0.9, format.percent(efficiency)));
    }
    const overhead = failed(ours) ? NaN : batchOverhead(ours);
    summary.push(targetLine(`${table.id}: batch overhead < 5 %`, overhead, overhead < 0.05, format.percent(overhead)));
  }
  const by = (prefix) => entries.find((e) => e.row.name.startsWith(prefix));
  const check = (row, peer, description, key, limit, kind = 'time') => {
    if (!row || !peer) return;
    const value = kind === 'bytes' ? bytesRatio(row, peer) : pairedRatio(row, peer, key);
    const text = `${table.id}: ${row.row.name} ${description} ≤ ${limit.toFixed(2)}× ${peer.row.name}`;
    // Three decimals: a byte ratio of 1.004 must not read as a met 1.00.
    const shown = kind === 'bytes' && Number.isFinite(value) ? `${value.toFixed(3)}×` : format.ratio(value);
    summary.push(failed(row, peer) ? targetLine(text, NaN, false, 'a tool failed on some images') : targetLine(text, value, value <= limit, shown));
  };
  if (table.id === 'jpeg') {
    check(ours, by('sharp'), 'time', 'wallSeconds', 1.0);
    check(ours, by('sharp'), 'bytes', null, 1.0, 'bytes');
    const theirs = by('sharp');
    if (ours && theirs && table.quality) {
      const value = failed(ours, theirs) ? NaN : meanQuality(ours, scoredStems, 'butteraugli') / meanQuality(theirs, scoredStems, 'butteraugli');
      summary.push(targetLine('jpeg: Quenbly butteraugli ≤ 1.05× sharp mozjpeg', value, value <= 1.05));
    }
  } else if (table.id === 'webp' || table.id === 'avif') {
    const codec = by(table.id === 'webp' ? 'cwebp' : 'avifenc');
    check(ours, codec, 'time per MP', 'wallSeconds', 1.05);
    if (ours && codec) {
      const value = failed(ours, codec) ? NaN : bytesRatio(ours, codec);
      summary.push(targetLine(`${table.id}: Quenbly bytes equal to ${codec.row.name} (within 0.5 %)`, value, Math.abs(value - 1) <= 0.005,
        Number.isFinite(value) ? `${value.toFixed(3)}×` : undefined));
    }
  } else if (table.id === 'png') {
    for (const row of entries.filter((e) => e.row.name.startsWith('Quenbly'))) {
      check(row, by('oxipng'), 'bytes', null, 1.0, 'bytes');
      check(row, by('optipng'), 'time', 'wallSeconds', 0.5);
    }
  } else if (table.id === 'palette') {
    check(ours, by('pngquant'), 'bytes (images both quantised)', null, 1.0, 'bytes');
    check(ours, by('pngquant'), 'time', 'wallSeconds', 1.2);
  }
  lines.push('');
}

if (memory) {
  lines.push(`== Peak memory: ${memory.count} JPEG photos of ${memory.width} × ${memory.height} (${(memory.width * memory.height / 1e6).toFixed(0)} MP, ${format.bytes(memory.sourceBytes)} bytes each) to JPEG quality 75, ${threads} in flight`);
  lines.push(textTable(['tool', 'wall s', 'peak RSS MiB'], memory.rows.map((r) => [r.name, format.seconds(r.measured.wallSeconds), format.mib(r.measured.peakRssKiB)])));
  const ours = memory.rows.find((r) => r.quenbly);
  if (ours) {
    const limitMib = memory.limitBytes / 1048576;
    const peakMib = ours.measured.peakRssKiB / 1024;
    lines.push(`Limit: 2 × (decoded + encoded + source bytes of the ${Math.min(threads, memory.count)} largest) + 60 MB = ${limitMib.toFixed(0)} MiB`);
    summary.push(targetLine(`peak RSS ≤ ${limitMib.toFixed(0)} MiB for ${memory.width * memory.height / 1e6} MP photos`, peakMib, peakMib <= limitMib, `${peakMib.toFixed(0)} MiB`));
  }
  lines.push('');
}

if (resized) {
  const { photos, entries } = resized;
  const ours = entries.find((e) => e.row.quenbly);
  lines.push(`== Resize workflow: ${photos.length} JPEG photos of ${largeWidth} × ${largeHeight} (${format.bytes(photos[0].bytes)} bytes each) to 1600 px on the long edge, JPEG quality 75, ${threads} in flight`);
  lines.push(textTable(['tool', 'runs', 'wall s', 'img/s', 'CPU s', 'RSS MiB', 'bytes', 'time Q÷', 'CPU Q÷'], entries.map((entry) => {
    const wall = median(entry.runs.map((r) => r.wallSeconds));
    const isOurs = entry === ours;
    return [entry.row.name, entry.runs.length, format.seconds(wall), format.number(photos.length / wall, 2),
      format.seconds(median(entry.runs.map((r) => r.cpuSeconds))), format.mib(median(entry.runs.map((r) => r.peakRssKiB))),
      format.bytes([...entry.bytes.values()].reduce((sum, v) => sum + v, 0)),
      isOurs || !ours ? '' : format.ratio(pairedRatio(ours, entry)),
      isOurs || !ours ? '' : format.ratio(pairedRatio(ours, entry, 'cpuSeconds'))];
  })));
  for (const entry of entries)
    for (const failure of entry.failures) lines.push(`Failure: ${entry.row.name}: status ${failure.status}: ${failure.stderr.trim().split('\n').slice(-2).join(' / ')}`);
  const timing = ours?.runs[0].timing;
  if (timing && timing.totalMs > 0) {
    const share = (ms) => format.percent(ms / timing.totalMs);
    lines.push(`Quenbly: of the images' time, decode ${share(timing.decodeMs)}, resize ${share(timing.resizeMs)}, encode ${share(timing.encodeMs)}, write ${share(timing.writeMs)} (run 1)`);
  }
  lines.push('');
}

if (summary.length) lines.push('== Targets', ...summary, '');
lines.push(`Took ${((Date.now() - startedAt) / 60000).toFixed(1)} minutes.`);

const report = lines.join('\n');
console.log(report);
const resultsFolder = join(bench, 'results');
mkdirSync(resultsFolder, { recursive: true });
const baseline = !positionals.length && !subset && wanted.size === 6 && runs >= 5;
const saved = join(resultsFolder, baseline ? 'latest.txt' : 'partial.txt');
writeFileSync(saved, `${report}\n`);
log(`report written to ${saved}${options.keep ? `; outputs kept in ${work}` : ''}`);
