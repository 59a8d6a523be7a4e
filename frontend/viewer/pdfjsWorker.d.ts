// pdf.js ships no types for its worker script, which the worker's entry only runs.
declare module 'pdfjs-dist/build/pdf.worker.min.mjs';
