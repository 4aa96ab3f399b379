// Size and CPU time of our PNG paths against peer tools on the corpus PNG photos (and screenshots drawn
// by headless Chromium when it is installed). Peers missing from the machine are left out.
//   node bench/png_compare.mjs [BUILD_DIR]      (after `npm ci` in bench/ for oxipng)
// Our optimiser against optipng -o2, zopflipng and oxipng (WebAssembly, default level, size only);
// our quantising path (quality 75: minimum 41, target 75) against pngquant --speed 4 --quality 41-75.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');
const build = resolve(process.argv[2] ?? join(root, 'build'));
const tool = join(build, 'bench', 'png_tool');
const corpus = resolve(root, '..', 'shared', 'corpus');
const out = join(here, 'out');
mkdirSync(out, { recursive: true });

function has(program) {
  return spawnSync('sh', ['-c', 'command -v "$1"', 'sh', program]).status === 0;
}

// CPU time (user + system, all threads) of one run, measured by GNU time: on a shared machine it
// varies far less than wall time. The output's size, or null when the program produced none.
const timing = join(out, 'time.txt');
function timed(program, args, output) {
  const result = spawnSync('/usr/bin/time', ['-f', '%U %S', '-o', timing, program, ...args], { stdio: 'ignore' });
  const [user, system] = readFileSync(timing, 'utf8').trim().split('\n').pop().split(' ').map(Number);
  const ok = result.status === 0 && existsSync(output);
  return { seconds: user + system, bytes: ok ? statSync(output).size : null };
}

function screenshots() {
  const browser = ['chromium', 'chromium-browser'].find(has);
  if (!browser) return [];
  const page = join(out, 'screenshot.html');
  const rows = Array.from({ length: 14 }, (_, i) =>
    `<tr><td>IMG_${1000 + i}.png</td><td>${(3.1 + i * 0.37).toFixed(2)} MB</td><td>${(0.9 + i * 0.11).toFixed(2)} MB</td><td class="ok">−${40 + i}%</td></tr>`).join('');
  writeFileSync(page, `<!doctype html><meta charset="utf-8"><style>
    body{font:14px sans-serif;margin:0;background:#f5f6f8;color:#222} header{background:#2d3a8c;color:#fff;padding:14px 24px;font-size:18px}
    main{display:flex;gap:24px;padding:24px} aside{width:220px;background:#fff;border-radius:8px;padding:16px;box-shadow:0 1px 3px #0002}
    section{flex:1;background:#fff;border-radius:8px;padding:16px;box-shadow:0 1px 3px #0002} table{width:100%;border-collapse:collapse}
    td,th{padding:8px;border-bottom:1px solid #e3e5ea;text-align:left} .ok{color:#1a7f37;font-weight:bold}
    button{background:#2d3a8c;color:#fff;border:0;border-radius:6px;padding:8px 14px;margin:4px 0;width:100%}
    </style><header>Image compressor — batch</header><main><aside><button>Add images</button><button>Compress</button>
    <p>Preset: Web (JPEG 75)</p><p>Resize: long edge 1600 px</p><p>Output: ~/Pictures/compressed</p></aside>
    <section><h2>Results</h2><table><tr><th>File</th><th>Original</th><th>Compressed</th><th>Saved</th></tr>${rows}</table></section></main>`);
  const shots = [];
  for (const [w, h] of [[1280, 800], [1920, 1080]]) {
    const file = join(out, `screenshot_${w}x${h}.png`);
    spawnSync(browser, ['--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars', `--window-size=${w},${h}`,
      `--screenshot=${file}`, `file://${page}`], { stdio: 'ignore' });
    if (existsSync(file)) shots.push(file);
  }
  return shots;
}

async function oxipngOptimiser() {
  try {
    const require = createRequire(import.meta.url);
    const oxipng = await import('@jsquash/oxipng/optimise.js');
    const wasm = readFileSync(require.resolve('@jsquash/oxipng/codec/pkg/squoosh_oxipng_bg.wasm'));
    await oxipng.init(await WebAssembly.compile(wasm));
    return (bytes) => oxipng.default(bytes, {}).then((buffer) => buffer.byteLength);
  } catch {
    return null;
  }
}

if (!existsSync(tool)) {
  console.error(`png_compare: ${tool} is missing: run \`ninja -C ${build} benchmarks\` first`);
  process.exit(1);
}
const photos = ['kodak', 'png-extra'].flatMap((folder) => {
  const dir = join(corpus, folder);
  return existsSync(dir) ? readdirSync(dir).filter((f) => f.endsWith('.png')).sort().map((f) => join(dir, f)) : [];
});
const images = [...photos, ...screenshots()];
if (images.length === 0) {
  console.error(`png_compare: no images (corpus not found at ${corpus})`);
  process.exit(1);
}
const oxipng = await oxipngOptimiser();
const peers = { optipng: has('optipng'), zopflipng: has('zopflipng'), pngquant: has('pngquant') };

const columns = ['input', 'ours p1', 'ours p2', 'optipng -o2', 'zopflipng', 'oxipng (wasm) L2', 'ours quantised q75', 'pngquant 41-75'];
const totals = Object.fromEntries(columns.map((c) => [c, { bytes: 0, seconds: 0, missing: 0 }]));
const lines = [`| image | ${columns.join(' | ')} |`, `|---|${columns.map(() => '---:').join('|')}|`];
const cell = (c, r) => {
  if (!r || r.bytes === null) {
    totals[c].missing++;
    return '—';
  }
  totals[c].bytes += r.bytes;
  totals[c].seconds += r.seconds ?? 0;
  return r.seconds === undefined ? `${r.bytes}` : `${r.bytes} (${r.seconds.toFixed(2)} s)`;
};

// pngquant writes nothing when it cannot meet the minimum quality (we fall back to lossless there).
const paired = { ours: 0, pngquant: 0, images: 0 };
for (const image of images) {
  const name = image.split('/').slice(-2).join('/');
  const o = (suffix) => join(out, `${name.replace('/', '_')}.${suffix}.png`);
  const row = { input: { bytes: statSync(image).size } };
  row['ours p1'] = timed(tool, ['optimize', '1', image, o('p1')], o('p1'));
  row['ours p2'] = timed(tool, ['optimize', '2', image, o('p2')], o('p2'));
  if (peers.optipng) row['optipng -o2'] = timed('optipng', ['-quiet', '-force', '-clobber', '-o2', '-out', o('optipng'), image], o('optipng'));
  if (peers.zopflipng) row.zopflipng = timed('zopflipng', ['-y', image, o('zopfli')], o('zopfli'));
  if (oxipng) row['oxipng (wasm) L2'] = { bytes: await oxipng(readFileSync(image)) };
  row['ours quantised q75'] = timed(tool, ['quantize', '75', image, o('q75')], o('q75'));
  if (peers.pngquant) {
    const target = o('pngquant');
    rmSync(target, { force: true });
    row['pngquant 41-75'] = timed('pngquant', ['--speed', '4', '--quality', '41-75', '--force', '--output', target, image], target);
  }
  lines.push(`| ${name} | ${columns.map((c) => cell(c, row[c])).join(' | ')} |`);
  const ours = row['ours quantised q75'], theirs = row['pngquant 41-75'];
  if (ours?.bytes && theirs?.bytes) {
    paired.ours += ours.bytes;
    paired.pngquant += theirs.bytes;
    paired.images++;
  }
  console.error(`png_compare: ${name} done`);
}
lines.push(`| **total** | ${columns.map((c) => {
  const t = totals[c];
  const time = c === 'input' || c.startsWith('oxipng') ? '' : ` (${t.seconds.toFixed(1)} s)`;
  return `${t.bytes}${time}${t.missing ? `, ${t.missing} without output` : ''}`;
}).join(' | ')} |`);
lines.push('', `Quantised, on the ${paired.images} images where pngquant met the quality: ours ${paired.ours} B, pngquant ${paired.pngquant} B.`);
console.log(lines.join('\n'));
