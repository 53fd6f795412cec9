// Entry of an ENEX import's worker threads. A worker does not take over the loader hooks of the
// thread that starts it, so it loads the TypeScript loader itself, for its own stage's code only.
import { workerData } from 'node:worker_threads';
import { tsImport } from 'tsx/esm/api';

await tsImport(workerData.role === 'parse' ? './enexParseWorker.ts' : './enexConvertWorker.ts', import.meta.url);
