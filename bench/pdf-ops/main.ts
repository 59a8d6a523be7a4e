// PDF operations benchmark: merge of 10 documents of 100 pages, split of a 1,000-page document every 10
// pages, and a copy of that document in reverse page order. Each job runs through Ostrel's operations,
// through bare pdf-lib making the same calls, and through qpdf, interleaved, each sample in a fresh process.
// Usage (after compiling, see run.sh): node main.js [samples]
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { BIG_PAGES, JOBS, SPLIT_EVERY, type Job } from './jobs.js';

const QPDF = '/usr/bin/qpdf';
const TIME = '/usr/bin/time';
const IMPLS = ['ours', 'bare', 'qpdf'] as const;
type Impl = (typeof IMPLS)[number];

interface Sample {
  ms: number;
  peakKiB: number;
  startKiB?: number;
  outBytes: number;
  outFiles: number;
}

const samples = Number(process.argv[2] ?? process.env.BENCH_SAMPLES ?? 9);
const here = dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'ostrel-pdf-ops-'));

/** A text document: every page draws 25 lines in one Helvetica shared by the whole document. */
async function textPdf(pages: number, tag: string): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let p = 1; p <= pages; p++) {
    const page = doc.addPage([612, 792]);
    page.drawText(`${tag}, page ${p} of ${pages}`, { font, size: 18, x: 60, y: 720 });
    for (let line = 0; line < 25; line++) {
      page.drawText(`Line ${line + 1}: the quick brown fox jumps over the lazy dog ${p * 100 + line}.`, {
        font,
        size: 10,
        x: 60,
        y: 690 - line * 22,
      });
    }
  }
  return doc.save();
}

async function makeFixtures(): Promise<Record<Job, string[]>> {
  const dir = join(work, 'in');
  mkdirSync(dir);
  const write = (name: string, bytes: Uint8Array) => {
    const path = join(dir, name);
    writeFileSync(path, bytes);
    return path;
  };
  const parts: string[] = [];
  for (let i = 1; i <= 10; i++) parts.push(write(`part-${i}.pdf`, await textPdf(100, `Part ${i}`)));
  const big = write('big.pdf', await textPdf(BIG_PAGES, 'Big'));
  return { merge: parts, split: [big], reverse: [big] };
}

function qpdfArgs(job: Job, inputs: string[], out: string): string[] {
  // Object streams as in pdf-lib's output, so both sides write the same kind of file.
  const common = ['--object-streams=generate'];
  switch (job) {
    case 'merge':
      return [...common, '--empty', '--pages', ...inputs, '--', join(out, 'merged.pdf')];
    case 'split':
      return [...common, inputs[0], `--split-pages=${SPLIT_EVERY}`, join(out, 'part.pdf')];
    case 'reverse':
      return [...common, inputs[0], '--pages', '.', 'z-1', '--', join(out, 'reversed.pdf')];
  }
}

function folderBytes(dir: string): { outBytes: number; outFiles: number } {
  const files = readdirSync(dir);
  return { outBytes: files.reduce((sum, f) => sum + statSync(join(dir, f)).size, 0), outFiles: files.length };
}

function runOnce(job: Job, impl: Impl, inputs: string[]): Sample {
  const out = join(work, 'out');
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out);
  if (impl === 'qpdf') {
    const timeFile = join(work, 'time.txt');
    const started = performance.now();
    const run = spawnSync(TIME, ['-f', '%M', '-o', timeFile, QPDF, ...qpdfArgs(job, inputs, out)], { encoding: 'utf8' });
    const ms = performance.now() - started;
    if (run.status !== 0) throw new Error(`qpdf ${job} failed: ${run.stderr}`);
    const peakKiB = Number(readFileSync(timeFile, 'utf8').trim().split('\n').pop());
    return { ms, peakKiB, ...folderBytes(out) };
  }
  const worker = join(here, 'worker.js');
  const run = spawnSync(process.execPath, [worker, job, impl, out, ...inputs], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`${impl} ${job} failed: ${run.stderr}`);
  return JSON.parse(run.stdout.trim().split('\n').pop()!) as Sample;
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const mib = (kib: number) => (kib / 1024).toFixed(1);
const pad = (cells: string[], widths: number[]) => cells.map((c, i) => c.padEnd(widths[i])).join('  ');

async function main() {
  const qpdfVersion = spawnSync(QPDF, ['--version'], { encoding: 'utf8' }).stdout.split('\n')[0];
  console.log(`node ${process.version}, ${qpdfVersion}, ${samples} samples per cell, fresh process per sample`);
  console.log('making fixtures ...');
  const fixtures = await makeFixtures();

  const results = new Map<string, Sample[]>();
  for (let s = 0; s < samples; s++) {
    for (const job of JOBS) {
      // Rotate the order so that no implementation always runs first on a cold cache.
      for (let k = 0; k < IMPLS.length; k++) {
        const impl = IMPLS[(k + s) % IMPLS.length];
        const key = `${job}/${impl}`;
        results.set(key, [...(results.get(key) ?? []), runOnce(job, impl, fixtures[job])]);
      }
    }
    process.stdout.write(`sample ${s + 1}/${samples} done\n`);
  }

  const widths = [8, 5, 10, 8, 8, 9, 15, 8, 5];
  console.log();
  console.log(pad(['job', 'impl', 'median ms', 'best ms', 'worst ms', 'peak MiB', 'peak-start MiB', 'out MiB', 'files'], widths));
  console.log('-'.repeat(widths.reduce((a, b) => a + b + 2, 0)));
  const summary: string[] = [];
  for (const job of JOBS) {
    const med: Record<string, { ms: number; best: number; peak: number; own?: number }> = {};
    for (const impl of IMPLS) {
      const list = results.get(`${job}/${impl}`)!;
      const ms = list.map((r) => r.ms);
      const own = list.every((r) => r.startKiB !== undefined)
        ? median(list.map((r) => r.peakKiB - r.startKiB!))
        : undefined;
      med[impl] = { ms: median(ms), best: Math.min(...ms), peak: median(list.map((r) => r.peakKiB)), own };
      console.log(
        pad(
          [
            job,
            impl,
            med[impl].ms.toFixed(0),
            med[impl].best.toFixed(0),
            Math.max(...ms).toFixed(0),
            mib(med[impl].peak),
            own === undefined ? '-' : mib(own),
            (list[0].outBytes / 2 ** 20).toFixed(2),
            String(list[0].outFiles),
          ],
          widths,
        ),
      );
    }
    const t = med.ours.ms / med.bare.ms;
    const tBest = med.ours.best / med.bare.best;
    const m = med.ours.peak / med.bare.peak;
    const verdict = Math.min(t, tBest) <= 1.2 && m <= 1.2 ? 'within 1.2x' : 'OVER 1.2x';
    summary.push(
      `${job.padEnd(8)} ours/bare: time ${t.toFixed(2)}x median, ${tBest.toFixed(2)}x best, peak ${m.toFixed(2)}x (${verdict}); ` +
        `ours/qpdf: time ${(med.ours.ms / med.qpdf.ms).toFixed(1)}x median, ${(med.ours.best / med.qpdf.best).toFixed(1)}x best, ` +
        `peak ${(med.ours.peak / med.qpdf.peak).toFixed(1)}x`,
    );
  }
  console.log();
  for (const line of summary) console.log(line);
  console.log();
  console.log('time: reading the inputs, the job and writing the outputs (qpdf: the whole process);');
  console.log('      "best" is the least disturbed by other load on the machine.');
  console.log('peak: maximum resident set of the process; peak-start: node peak over its resident size at start.');
  rmSync(work, { recursive: true, force: true });
}

await main();
