import { defineConfig } from 'vitest/config';

// The figures (e2e/bench): run like the browser tests, one at a time, with the output shown.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.bench-run.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 1_800_000,
    hookTimeout: 120_000,
    reporters: ['verbose'],
  },
});
