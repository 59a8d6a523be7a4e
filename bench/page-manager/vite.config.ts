import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Builds the page manager bench page outside dist/.
export default defineConfig({
  root: import.meta.dirname,
  base: '/',
  plugins: [react()],
  logLevel: 'warn',
  build: {
    outDir: process.env.OSTREL_BENCH_OUT ?? '/tmp/ostrel-page-manager-bench',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
});
