/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The page is served from the host's embedded asset table; the host reads dist/ at build time.
export default defineConfig({
  root: 'frontend',
  base: '/',
  plugins: [react()],
  clearScreen: false,
  // pdf.js starts its workers as modules.
  worker: { format: 'es' },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
    // The viewer and the tool dialogs are chunks of their own, loaded on first use (see shell/App.tsx);
    // the host embeds every file of dist/, so new chunks are served without further ado.
  },
  test: {
    root: '.',
    include: ['frontend/**/*.test.{ts,tsx}'],
    environment: 'node',
    setupFiles: ['frontend/testSetup.ts'],
  },
});
