// One measured run in a fresh process, so that its peak resident size belongs to this run alone.
// Usage: node worker.js <job> <ours|bare> <output folder> <input.pdf>...
// Prints one JSON line: wall time of reading, the job and writing, and the process's memory figures.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { runJob, type Impl, type Job } from './jobs.js';

const [job, impl, outDir, ...inputPaths] = process.argv.slice(2);
const startRss = process.memoryUsage().rss;
const started = performance.now();
const inputs = inputPaths.map((path) => new Uint8Array(readFileSync(path)));
const outputs = await runJob(job as Job, impl as Impl, inputs);
outputs.forEach((bytes, i) => writeFileSync(join(outDir, `out-${i + 1}.pdf`), bytes));
const ms = performance.now() - started;
console.log(
  JSON.stringify({
    ms,
    peakKiB: process.resourceUsage().maxRSS,
    startKiB: Math.round(startRss / 1024),
    outBytes: outputs.reduce((sum, bytes) => sum + bytes.length, 0),
    outFiles: outputs.length,
  }),
);
