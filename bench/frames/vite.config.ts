import { defineConfig } from 'vite';
import { resolve } from 'node:path';

// Builds the page that embeds pdf.js's own viewer component, outside dist/.
export default defineConfig({
  root: import.meta.dirname,
  base: '/',
  logLevel: 'warn',
  build: {
    outDir: process.env.OSTREL_BENCH_OUT ?? '/tmp/ostrel-frames-bench',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
    rollupOptions: { input: { pdfjs: resolve(import.meta.dirname, 'pdfjs.html') } },
  },
});
