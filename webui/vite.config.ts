import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The build output is compiled into the shell's asset table, so it must not depend on a
// server: relative-free absolute paths from "/" and no inline module preload polyfill.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  // The sync client loads its SQLite worker and wasm files by URL; pre-bundling them in dev
  // breaks those URLs, and its workers are ES modules.
  optimizeDeps: { exclude: ['@powersync/web', '@journeyapps/wa-sqlite'] },
  worker: { format: 'es' },
  test: {
    passWithNoTests: true,
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // Screens and cores under test use the signed-in texts, which the app loads with its chunk.
    setupFiles: ['src/i18n/app/index.ts'],
    // Opening a real SQLite replica (WebAssembly) in a hook takes seconds on a busy machine.
    hookTimeout: 60_000,
  },
});
