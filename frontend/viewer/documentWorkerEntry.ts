// The script every pdf.js worker starts from: pdf.js's own worker, in a scope readied for it.
import { dropUnreadableDecompression } from './documentWorkerScope';
import 'pdfjs-dist/build/pdf.worker.min.mjs';

// Before any message comes in: pdf.js looks for the decompressor when it decodes, not when it loads.
dropUnreadableDecompression(globalThis);
