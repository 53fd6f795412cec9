// A converting thread of an ENEX import: each note's ENML to the note schema, encoded for writing.
import { parentPort, workerData } from 'node:worker_threads';
import { convertNote } from './enml.js';
import { hookAt, type ToConvert, type ToMain, type WorkerData } from './enexThreads.js';

const data = workerData as Extract<WorkerData, { role: 'convert' }>;
const port = parentPort!;
const post = (m: ToMain) => port.postMessage(m);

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
