// The three benchmarked jobs, once through Ostrel's operations and once as bare pdf-lib making the same
// calls (create/load, one copyPages per source, addPage, save with defaults). Any gap between the two is
// the cost of our wrapper.
import { PDFDocument } from 'pdf-lib';
import { copyPagesInOrder, mergeDocuments, splitDocument } from '../../frontend/tools/pdfOperations.js';

export const JOBS = ['merge', 'split', 'reverse'] as const;
export type Job = (typeof JOBS)[number];
export type Impl = 'ours' | 'bare';

export const SPLIT_EVERY = 10;
/** Pages of the document that is split and reversed; the caller knows it, as the page manager does. */
export const BIG_PAGES = 1000;

const reversed = (count: number) => Array.from({ length: count }, (_, i) => count - 1 - i);

async function bareCopy(source: PDFDocument, indices: number[]): Promise<Uint8Array> {
  const target = await PDFDocument.create();
  const copies = await target.copyPages(source, indices);
  for (const page of copies) target.addPage(page);
  return target.save();
}

/** Runs a job on the input documents and answers the output documents. */
export async function runJob(job: Job, impl: Impl, inputs: Uint8Array[]): Promise<Uint8Array[]> {
  if (impl === 'ours') {
    switch (job) {
      case 'merge':
        return [await mergeDocuments(inputs.map((data) => ({ data })))];
      case 'split':
        return (await splitDocument(inputs[0], 'every-n', { everyN: SPLIT_EVERY })).map((part) => part.data);
      case 'reverse':
        return [await copyPagesInOrder(inputs[0], reversed(BIG_PAGES))];
    }
  }
  switch (job) {
    case 'merge': {
      const target = await PDFDocument.create();
      for (const data of inputs) {
        const source = await PDFDocument.load(data);
        const copies = await target.copyPages(source, source.getPageIndices());
        for (const page of copies) target.addPage(page);
      }
      return [await target.save()];
    }
    case 'split': {
      const source = await PDFDocument.load(inputs[0]);
      const count = source.getPageCount();
      const parts: Uint8Array[] = [];
      for (let first = 0; first < count; first += SPLIT_EVERY) {
        const indices = Array.from({ length: Math.min(SPLIT_EVERY, count - first) }, (_, i) => first + i);
        parts.push(await bareCopy(source, indices));
      }
      return parts;
    }
    case 'reverse':
      return [await bareCopy(await PDFDocument.load(inputs[0]), reversed(BIG_PAGES))];
  }
}
