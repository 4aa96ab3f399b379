// Running programs under measurement: wall time from our own clock, CPU time and peak resident
// memory from GNU time (/usr/bin/time -v), and a bounded pool for tools that take one image per
// process.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const scratch = mkdtempSync(join(tmpdir(), 'quenbly-measure-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
let counter = 0;

function parseGnuTime(text) {
  const field = (label) => {
    const match = text.match(new RegExp(`${label}: ([0-9.]+)`));
    return match ? Number(match[1]) : 0;
  };
  return {
    cpuSeconds: field('User time \\(seconds\\)') + field('System time \\(seconds\\)'),
    peakRssKiB: field('Maximum resident set size \\(kbytes\\)'),
  };
}

// One process, started with an argument vector (never a shell). Resolves with its exit status,
// wall and CPU seconds, peak RSS and the end of its standard error.
export function runMeasured(argv, { env = process.env, cwd } = {}) {
  const report = join(scratch, `time-${counter++}.txt`);
  return new Promise((resolve) => {
    const started = process.hrtime.bigint();
    const child = spawn('/usr/bin/time', ['-v', '-o', report, ...argv], { env, cwd, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => {
      stderr = (stderr + chunk).slice(-4000);
    });
    child.on('close', (status) => {
      const wallSeconds = Number(process.hrtime.bigint() - started) / 1e9;
      let usage = { cpuSeconds: 0, peakRssKiB: 0 };
      try {
        usage = parseGnuTime(readFileSync(report, 'utf8'));
        rmSync(report, { force: true });
      } catch {
        // GNU time could not run the program: the status says so.
      }
      resolve({ status, wallSeconds, stderr, ...usage });
    });
  });
}

// Runs `job(item)` for every item with at most `concurrency` at once.
export async function forEachLimited(items, concurrency, job) {
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const item = items[next++];
      await job(item);
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(concurrency, items.length)) }, worker));
}

// One process per image, `concurrency` at a time, as `xargs -P` would run them: the batch's wall
// time runs from the first start to the last exit; CPU time adds up, peak RSS is the largest.
export async function runPerImage(items, concurrency, argvOf) {
  const started = process.hrtime.bigint();
  let cpuSeconds = 0;
  let peakRssKiB = 0;
  const failures = [];
  await forEachLimited(items, concurrency, async (item) => {
    const result = await runMeasured(argvOf(item));
    cpuSeconds += result.cpuSeconds;
    peakRssKiB = Math.max(peakRssKiB, result.peakRssKiB);
    if (result.status !== 0) failures.push({ item, status: result.status, stderr: result.stderr });
  });
  return { wallSeconds: Number(process.hrtime.bigint() - started) / 1e9, cpuSeconds, peakRssKiB, failures };
}

export function median(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
