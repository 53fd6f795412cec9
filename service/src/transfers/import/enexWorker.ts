// A worker thread of an ENEX import: either the file's parse, handing each note to the main
// thread as it ends and waiting for credit when too many are on their way, or a note converter.
import { parentPort, workerData } from 'node:worker_threads';
import { convertNote } from './enml.js';
import { parseEnex } from './enexParse.js';
import { hookAt, type ToConvert, type ToMain, type ToParse, type WorkerData } from './enexPipeline.js';

const data = workerData as WorkerData;
const port = parentPort!;
const post = (m: ToMain) => port.postMessage(m);

if (data.role === 'parse') {
  const { limits, hooks } = data;
  let items = 0;
  let chars = 0;
  let wake: (() => void) | null = null;
  port.on('message', (m: ToParse) => {
    items -= m.items;
    chars -= m.chars;
    wake?.();
  });
  let lastRead = 0;
  let readAt = 0;
  const { sawRoot } = await parseEnex({ ...data.input, onNote: (title) => hookAt(hooks, 'parse', title) }, {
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
} else {
  const { hooks } = data;
  port.on('message', ({ seq, task }: ToConvert) => {
    let note = null;
    try {
      hookAt(hooks, 'convert', task.title);
      note = convertNote(task);
    } catch {
      // The note is left out as unreadable, as on the main thread.
    }
    post({ type: 'converted', seq, note });
  });
}
