import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';

// Builds the two bench pages (the viewer as the app mounts it, and bare pdf.js) outside dist/.
export default defineConfig({
  root: import.meta.dirname,
  base: '/',
  plugins: [react()],
  logLevel: 'warn',
  build: {
    outDir: process.env.OSTREL_BENCH_OUT ?? '/tmp/ostrel-viewer-bench',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      input: { viewer: resolve(import.meta.dirname, 'viewer.html'), bare: resolve(import.meta.dirname, 'bare.html') },
    },
  },
});
