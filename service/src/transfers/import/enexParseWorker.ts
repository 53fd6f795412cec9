// The parsing thread of an ENEX import: hands each note to the main thread as it ends, and waits
// for credit while too many are on their way.
import { parentPort, workerData } from 'node:worker_threads';
import { parseEnex } from './enexParse.js';
import { hookAt, type ToMain, type ToParse, type WorkerData } from './enexThreads.js';

const data = workerData as Extract<WorkerData, { role: 'parse' }>;
const port = parentPort!;
const post = (m: ToMain) => port.postMessage(m);

const { limits, hooks } = data;
// Test hook: dies at the first credit after the note, so that notes before it were written.
let dying = false;
const onNote = (title: string) => {
  if (hooks.some((h) => h.stage === 'parse' && h.act === 'exit' && h.title === title)) dying = true;
  else hookAt(hooks, 'parse', title);
};
let items = 0;
let chars = 0;
let wake: (() => void) | null = null;
port.on('message', (m: ToParse) => {
  if (dying) process.exit(3);
  items -= m.items;
  chars -= m.chars;
  wake?.();
});
let lastRead = 0;
let readAt = 0;
const { sawRoot } = await parseEnex({ ...data.input, onNote }, {
  item: (item) => {
    items++;
    chars += item.chars;
    post({ type: 'item', item });
  },
  read: (bytes) => {
    lastRead = bytes;
    // Enough for progress; a message per read would only cost.
    if (performance.now() - readAt < 200) return;
    readAt = performance.now();
    post({ type: 'read', bytes });
  },
  room: () => {
    if (dying) return new Promise<void>(() => {});
    if (items < limits.items && chars < limits.chars) return null;
    return new Promise<void>((resolve) => {
      wake = () => {
        if (items < limits.items && chars < limits.chars) {
          wake = null;
          resolve();
        }
      };
    });
  },
});
post({ type: 'read', bytes: lastRead });
// The thread stays until the job ends it, so that its end is never taken for a crash.
post({ type: 'end', sawRoot });
