import { defineConfig } from 'vitest/config';

// Figures of the web UI's framework-free cores (bench/run): printed, not asserted.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.bench-run.ts'],
    environment: 'node',
    fileParallelism: false,
    // Timing reads the process's CPU time: with the collector's and compiler's helper threads
    // off it is the time of the thread that runs the figures. gc() runs between measurements.
    execArgv: ['--single-threaded', '--expose-gc'],
    testTimeout: 1_800_000,
    reporters: ['verbose'],
  },
});
