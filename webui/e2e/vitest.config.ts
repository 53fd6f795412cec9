import { defineConfig } from 'vitest/config';

// Browser tests: one file at a time (each starts its own service, host and browser), with
// time limits for a busy two-core machine.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
    reporters: ['verbose'],
  },
});
