// Document-tool benches in the real window, their GTK dialogs answered by typing:
//  1. image export of 20 pages of a text document at 150 and 300 DPI against `pdftoppm -png -r` on the
//     same pages, with the web process's peak memory, and 200 pages at 150 DPI to show whether that
//     memory grows with the page count;
//  2. a merge of two documents of thousands of pages through the dialog against the bare operation
//     (pdf-lib in the same page) plus one `save_file` of its bytes.
// Usage: node bench/tools/run.mjs   (SKIP_EXPORT=1 or SKIP_MERGE=1 leave a part out; RUNS=n merge runs)
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { By } from 'selenium-webdriver';
import { sleep, startDisplay, startOstrel, untilSettled, waitForPage } from '../../tests/e2e/harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const RUNS = Number(process.env.RUNS ?? 3);
const WORDS = 'the of and to in is for that with as on by this be are from at or an it which not have can its all'.split(' ');

/** A text document: 612 × 792 pt pages of 58 lines of words in two fonts, like a printed report. */
async function textDocument(file, pages) {
  const doc = await PDFDocument.create();
  const fonts = [await doc.embedFont(StandardFonts.Helvetica), await doc.embedFont(StandardFonts.TimesRoman)];
  let seed = 1;
  const word = () => WORDS[(seed = (seed * 1103515245 + 12345) % 2147483648) % WORDS.length];
  for (let p = 1; p <= pages; p++) {
    const page = doc.addPage([612, 792]);
    page.drawText(`Section ${p}`, { x: 72, y: 740, size: 16, font: fonts[0] });
    for (let line = 0; line < 58; line++) {
      const text = Array.from({ length: 14 }, word).join(' ');
      page.drawText(text, { x: 72, y: 715 - line * 11, size: 9.5, font: fonts[line % 7 === 0 ? 0 : 1] });
    }
  }
  writeFileSync(file, await doc.save());
  return file;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mib = (kb) => kb / 1024;

class Window {
  constructor(display, app) {
    this.display = display;
    this.app = app;
    this.driver = app.driver;
  }

  xdotool(...args) {
    return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: this.display.display } }).toString().trim();
  }

  async dialogWindow(title, timeoutMs = 600000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      try {
        return this.xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
      } catch {
        if (Date.now() > end) throw new Error(`no window titled ${title}`);
        await sleep(20);
      }
    }
  }

  /** Types the path into the save dialog; answers the moment Enter was pressed. */
  async answerSave(target) {
    this.xdotool('windowfocus', '--sync', await this.dialogWindow('Save File'));
    await sleep(300);
    this.xdotool('key', 'ctrl+a');
    this.xdotool('type', '--delay', '5', target);
    await sleep(300);
    this.xdotool('key', 'Return');
    return performance.now();
  }

  async answerOpen(file) {
    this.xdotool('windowfocus', '--sync', await this.dialogWindow('Open File'));
    await sleep(400);
    this.xdotool('key', 'ctrl+l');
    await sleep(300);
    this.xdotool('type', '--delay', '5', file);
    await sleep(600);
    this.xdotool('key', 'Return');
  }

  text(sel) {
    return this.driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', sel);
  }

  async until(check, what, ms = 600000, every = 20) {
    const end = Date.now() + ms;
    for (;;) {
      const v = await check();
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(every);
    }
  }

  async openTool(index) {
    await this.driver.findElement(By.css('button.toolbar-btn[title="Herramientas Pro"]')).click();
    const cards = await this.until(async () => {
      const found = await this.driver.findElements(By.css('.tool-card'));
      return found.length === 7 && found;
    }, 'the tools panel');
    await untilSettled(this.driver, '.tools-panel');
    await cards[index].click();
    await this.until(async () => (await this.driver.findElements(By.css('.tool-modal'))).length === 1, 'the dialog');
    // A click on "add" while the dialog still slid in landed below the button, and no open dialog came.
    await untilSettled(this.driver, '.tool-modal');
  }

  dialogGone() {
    return this.until(async () => (await this.driver.findElements(By.css('.tool-modal'))).length === 0, 'the dialog to close');
  }

  /** The web processes of this session (its HOME is in their environment), summed resident memory in kB. */
  webPids() {
    const pids = [];
    for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
      try {
        if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
        if (!readFileSync(`/proc/${pid}/environ`, 'utf8').includes(this.app.dirs.base)) continue;
        pids.push(pid);
      } catch {
        /* gone or not ours */
      }
    }
    return pids;
  }

  rssKb() {
    let kb = 0;
    for (const pid of this.webPids()) {
      try {
        kb += Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
      } catch {
        /* gone */
      }
    }
    return kb;
  }

  /** Samples the web process's memory every 50 ms until stopped; answers the peak in kB. */
  sampleMemory() {
    let peak = this.rssKb();
    let running = true;
    const loop = (async () => {
      while (running) {
        peak = Math.max(peak, this.rssKb());
        await sleep(50);
      }
    })();
    return async () => {
      running = false;
      await loop;
      return peak;
    };
  }
}

async function openWindow(files) {
  const display = await startDisplay();
  const app = await startOstrel({ display: display.display, args: files });
  await waitForPage(app.driver);
  // A merge of thousands of pages runs for minutes on a loaded machine.
  await app.driver.manage().setTimeouts({ script: 900000 });
  const win = new Window(display, app);
  return {
    win,
    async end() {
      await app.end();
      await display.stop();
    },
  };
}

/** One export of pages 1..n at `dpi` as PNG through the dialog: seconds from Enter to the dialog closing. */
async function exportRun(win, outDir, n, dpi) {
  mkdirSync(outDir);
  await win.openTool(5);
  await (await win.driver.findElements(By.css('.export-options .split-mode-btn')))[2].click();
  const field = await win.driver.findElement(By.css('.export-section input'));
  await field.clear();
  await field.sendKeys(`1-${n}`);
  const dpiButtons = await win.driver.findElements(By.css('.export-dpi-btns .wm-pos-btn'));
  await dpiButtons[[72, 150, 300].indexOf(dpi)].click();
  // Let the memory settle after opening the dialog.
  await sleep(1500);
  const before = win.rssKb();
  const stop = win.sampleMemory();
  await win.driver.findElement(By.css('.tool-modal .tool-btn-primary')).click();
  const t0 = await win.answerSave(path.join(outDir, 'page_1.png'));
  await win.dialogGone();
  const seconds = (performance.now() - t0) / 1000;
  const peak = await stop();
  const files = readdirSync(outDir).length;
  if (files !== n) throw new Error(`export wrote ${files} files, not ${n}`);
  return { seconds, before, peak };
}

function pdftoppm(doc, outDir, n, dpi) {
  mkdirSync(outDir);
  const t0 = performance.now();
  const run = spawnSync('/usr/bin/time', ['-f', '%M', 'pdftoppm', '-png', '-r', String(dpi), '-f', '1', '-l', String(n), doc, path.join(outDir, 'p')], { encoding: 'utf8' });
  const seconds = (performance.now() - t0) / 1000;
  if (run.status !== 0) throw new Error(`pdftoppm failed: ${run.stderr}`);
  return { seconds, peakKb: Number(run.stderr.trim().split('\n').pop()) };
}

async function exportBench(work) {
  const doc = await textDocument(path.join(work, 'report-200.pdf'), 200);
  const session = await openWindow([doc]);
  const { win } = session;
  try {
    await win.until(async () => (await win.text('.page-indicator')) === '1 / 200', 'the document to load', 60000, 100);
    await sleep(2000);
    const idle = win.rssKb();
    console.log(`export: text document of 200 pages (${(readFileSync(doc).length / 1e6).toFixed(1)} MB); web process ${mib(idle).toFixed(0)} MiB with it open`);
    console.log('| pages | DPI | Ostrel s | pdftoppm s | ratio | web process before → peak (MiB) | pdftoppm peak MiB |');
    console.log('|---|---|---|---|---|---|---|');
    let k = 0;
    for (const [n, dpi] of [[20, 150], [20, 300], [200, 150]]) {
      const ours = await exportRun(win, path.join(work, `out-${k++}`), n, dpi);
      const peer = pdftoppm(doc, path.join(work, `ppm-${k++}`), n, dpi);
      console.log(
        `| ${n} | ${dpi} | ${ours.seconds.toFixed(2)} | ${peer.seconds.toFixed(2)} | ${(ours.seconds / peer.seconds).toFixed(2)}× | ` +
          `${mib(ours.before).toFixed(0)} → ${mib(ours.peak).toFixed(0)} (+${mib(ours.peak - ours.before).toFixed(0)}) | ${mib(peer.peakKb).toFixed(0)} |`,
      );
    }
  } finally {
    await session.end();
  }
}

/** The bare merge in the page: pdf-lib's own build, the same steps as the merge operation, one write. */
const BARE_MERGE = `
  const done = arguments[arguments.length - 1];
  const [pathA, pathB, target] = arguments;
  (async () => {
    const ipc = window.__OSTREL_IPC__;
    const a = await ipc.invoke('read_pdf_bytes', { path: pathA });
    const b = await ipc.invoke('read_pdf_bytes', { path: pathB });
    const t0 = performance.now();
    const merged = await PDFLib.PDFDocument.create();
    for (const data of [a, b]) {
      const doc = await PDFLib.PDFDocument.load(data);
      const copies = await merged.copyPages(doc, doc.getPageIndices());
      for (const page of copies) merged.addPage(page);
    }
    const bytes = await merged.save();
    const t1 = performance.now();
    await ipc.invoke('save_file', { path: target, data: bytes });
    return { operation: (t1 - t0) / 1000, total: (performance.now() - t0) / 1000 };
  })().then((v) => done(v), (e) => done({ error: String(e) }));`;

async function mergeBench(work) {
  const a = await textDocument(path.join(work, 'a-3000.pdf'), 3000);
  const b = await textDocument(path.join(work, 'b-2000.pdf'), 2000);
  const pdfLib = readFileSync(path.join(ROOT, 'node_modules/pdf-lib/dist/pdf-lib.min.js'), 'utf8');
  const size = (f) => (readFileSync(f).length / 1e6).toFixed(1);
  console.log(`merge: documents of 3,000 (${size(a)} MB) and 2,000 pages (${size(b)} MB)`);
  console.log('| run | dialog s (merge + write, count, tab) | bare s (operation + write; mean of before and after) | bare operation alone s | ratio |');
  console.log('|---|---|---|---|---|');
  const dialog = [];
  const bare = [];
  for (let run = 1; run <= RUNS; run++) {
    const session = await openWindow([a]);
    const { win } = session;
    try {
      await win.until(async () => (await win.text('.page-indicator')) === '1 / 3000', 'the document to load', 120000, 100);
      await sleep(2000);
      // The bare run in the same page, pdf-lib's own build set up as a global: once before the dialog
      // and once after it, so neither side alone gets the cold start or the fuller heap.
      await win.driver.executeScript(`${pdfLib}; window.PDFLib = PDFLib;`);
      const bareMerge = async (k) => {
        const out = await win.driver.executeAsyncScript(BARE_MERGE, a, b, path.join(work, `bare-${run}-${k}.pdf`));
        if (out.error) throw new Error(out.error);
        await sleep(2000);
        return out;
      };
      const bareBefore = await bareMerge(1);

      await win.openTool(1);
      await win.driver.findElement(By.css('.tool-add-btn')).click();
      await win.answerOpen(b);
      await win.until(async () => (await win.driver.findElements(By.css('.merge-item'))).length === 2, 'the added file');
      await sleep(1000);
      const t0 = performance.now();
      await win.driver.findElement(By.css('.tool-modal .tool-btn-primary')).click();
      await win.dialogWindow('Save File');
      const untilDialog = performance.now() - t0;
      const t1 = await win.answerSave(path.join(work, `merged-${run}.pdf`));
      await win.until(async () => (await win.text('.titlebar-tabs .tab.active .tab-name')) === 'merged.pdf', 'the merged tab');
      const afterDialog = performance.now() - t1;
      const seconds = (untilDialog + afterDialog) / 1000;
      await sleep(2000);
      const bareAfter = await bareMerge(2);
      const bareRun = {
        total: (bareBefore.total + bareAfter.total) / 2,
        operation: (bareBefore.operation + bareAfter.operation) / 2,
      };
      dialog.push(seconds);
      bare.push(bareRun.total);
      console.log(`| ${run} | ${seconds.toFixed(2)} (${(untilDialog / 1000).toFixed(2)} + ${(afterDialog / 1000).toFixed(2)}) | ${bareRun.total.toFixed(2)} | ${bareRun.operation.toFixed(2)} | ${(seconds / bareRun.total).toFixed(2)}× |`);
      const pages = (await PDFDocument.load(readFileSync(path.join(work, `merged-${run}.pdf`)))).getPageCount();
      if (pages !== 5000) throw new Error(`the merged file has ${pages} pages`);
    } finally {
      await session.end();
    }
  }
  console.log(`| median | ${median(dialog).toFixed(2)} | ${median(bare).toFixed(2)} | | ${(median(dialog) / median(bare)).toFixed(2)}× |`);
}

const work = mkdtempSync(path.join(os.tmpdir(), 'ostrel-bench-tools-'));
try {
  if (!process.env.SKIP_EXPORT) await exportBench(work);
  if (!process.env.SKIP_MERGE) await mergeBench(work);
} finally {
  rmSync(work, { recursive: true, force: true });
}
