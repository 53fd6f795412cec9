import fs from 'node:fs/promises';
import { uuid } from '../../secrets.js';
import { docFromHtml } from '../html.js';
import { TransferError } from '../records.js';
import { baseTitle, decodeText, SMALL_IMPORT_LIMIT, type ImportJob } from './job.js';

/** One page to one note: its title from <title>, else its first heading, else the file name. */
export async function importHtml(job: ImportJob): Promise<void> {
  if (job.size > SMALL_IMPORT_LIMIT) throw new TransferError('file_too_large');
  // A page of our own HTML export carries the title above the text; it is the title, not text.
  const { doc, title } = docFromHtml(decodeText(await fs.readFile(job.file)), (d) =>
    d.querySelector('h1[data-note-title]')?.remove(),
  );
  job.writer.addNote({ id: uuid(), title: title ?? baseTitle(job.fileName), doc });
}
