// Entry of an ENEX import's worker threads. A thread inherits the service's TypeScript loader when
// the service runs under it (node --import tsx); under a test runner it does not, and loads one.
import { workerData } from 'node:worker_threads';

const entry = workerData.role === 'parse' ? './enexParseWorker.ts' : './enexConvertWorker.ts';
try {
  await import(entry);
} catch (err) {
  if (err?.code !== 'ERR_UNKNOWN_FILE_EXTENSION') throw err;
  const { tsImport } = await import('tsx/esm/api');
  await tsImport(entry, import.meta.url);
}
