// Figures derived from the measured runs (medians, pair-by-pair ratios, batch overhead) and the
// text tables printed and kept in bench/results/.
import { median } from './measure.mjs';

// Median over runs of (a's value ÷ b's value), taken run by run: both were measured side by side,
// so the ratio survives the drift of a shared machine better than the ratio of two medians. A row
// run only once is paired with the other row's first run.
export function pairedRatio(a, b, key = 'wallSeconds') {
  const ratios = [];
  for (let run = 0; run < Math.max(a.runs.length, b.runs.length); ++run) {
    const x = a.runs[a.runs.length === 1 ? 0 : run];
    const y = b.runs[b.runs.length === 1 ? 0 : run];
    if (x && y && !a.row.untimed && !b.row.untimed) ratios.push(x[key] / y[key]);
  }
  return median(ratios);
}

// Output bytes of a ÷ b over the images both produced.
export function bytesRatio(a, b) {
  let x = 0;
  let y = 0;
  for (const [stem, size] of a.bytes) {
    if (b.bytes.has(stem)) {
      x += size;
      y += b.bytes.get(stem);
    }
  }
  return y ? x / y : NaN;
}

// 1 − (sum of the images' total_ms) ÷ (wall time × threads), per run, median. The wall time is
// the whole command as a user waits for it (start-up and file listing included).
export function batchOverhead(result) {
  return median(result.runs.map((run) => {
    const threads = run.timing?.threads || result.row.threads;
    return run.timing ? 1 - run.timing.totalMs / (run.wallSeconds * 1000 * threads) : NaN;
  }));
}

export function meanQuality(result, stems, key) {
  const values = [...stems].map((stem) => result.quality.get(stem)?.[key]).filter((v) => Number.isFinite(v));
  return values.length ? values.reduce((s, v) => s + v, 0) / values.length : NaN;
}

const fixed = (value, digits) => (Number.isFinite(value) ? value.toFixed(digits) : '—');
export const format = {
  seconds: (v) => fixed(v, 2),
  ratio: (v) => (Number.isFinite(v) ? `${v.toFixed(2)}×` : '—'),
  percent: (v) => (Number.isFinite(v) ? `${(100 * v).toFixed(1)} %` : '—'),
  mib: (kib) => fixed(kib / 1024, 0),
  bytes: (v) => (Number.isFinite(v) ? String(Math.round(v)).replace(/\B(?=(\d{3})+(?!\d))/g, ',') : '—'),
  number: fixed,
};

// A plain text table: the first column left-aligned, the others right-aligned.
export function textTable(header, rows) {
  const widths = header.map((title, column) => Math.max(title.length, ...rows.map((row) => String(row[column]).length)));
  const line = (cells) => cells.map((cell, column) =>
    (column === 0 ? String(cell).padEnd(widths[column]) : String(cell).padStart(widths[column]))).join('  ');
  return [line(header), widths.map((w) => '-'.repeat(w)).join('  '), ...rows.map(line)].join('\n');
}

// Pass/fail line of one target.
export function targetLine(description, value, pass, shown = format.ratio(value)) {
  const verdict = Number.isFinite(value) ? (pass ? 'met' : 'MISSED') : 'not measured';
  return `  ${verdict.padEnd(12)} ${description}: ${shown}`;
}
