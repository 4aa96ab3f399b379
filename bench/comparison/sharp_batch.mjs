// A batch through sharp, as its own process so that its start-up, wall time and memory are
// measured like any other tool's:
//   node sharp_batch.mjs PLAN.json
// PLAN: { "format": "jpeg"|"png"|"webp"|"avif", "options": {...sharp output options},
//         "resize": {...sharp resize options} (optional),
//         "concurrency": N, "jobs": [{ "input": PATH, "output": PATH }, ...] }
// Like Quenbly's pool, N images are in flight at once and each is worked on by one libvips thread.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const sharp = require('sharp');

const plan = JSON.parse(readFileSync(process.argv[2], 'utf8'));
sharp.concurrency(1);
sharp.cache(false);

let next = 0;
let failed = 0;
async function worker() {
  while (next < plan.jobs.length) {
    const { input, output } = plan.jobs[next++];
    try {
      // The same work as Quenbly's: colour profiles ignored, photos turned upright by their EXIF
      // orientation.
      const upright = sharp(input, { limitInputPixels: false, ignoreIcc: true }).rotate();
      await (plan.resize ? upright.resize(plan.resize) : upright)[plan.format](plan.options).toFile(output);
    } catch (error) {
      failed++;
      console.error(`sharp_batch: ${input}: ${error.message}`);
    }
  }
}
await Promise.all(Array.from({ length: Math.max(1, plan.concurrency) }, worker));
process.exit(failed ? 1 : 0);
