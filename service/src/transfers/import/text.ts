import fs from 'node:fs/promises';
import type { DocJson } from '@fernquill/document';
import { uuid } from '../../secrets.js';
import { TransferError } from '../records.js';
import { baseTitle, decodeText, SMALL_IMPORT_LIMIT, type ImportJob } from './job.js';

/** Each line a paragraph (empty lines stay, as the text's spacing). */
export function docFromText(text: string): DocJson {
  const lines = text.replace(/\r\n?/g, '\n').replace(/\n+$/, '').split('\n');
  return {
    type: 'doc',
    content: lines.map((line) => {
      const clean = line.replace(/[\u0000-\u0008\u000b-\u001f\u007f]/g, '');
      return clean === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: clean }] };
    }),
  };
}

export async function importText(job: ImportJob): Promise<void> {
  if (job.size > SMALL_IMPORT_LIMIT) throw new TransferError('file_too_large');
  job.writer.addNote({ id: uuid(), title: baseTitle(job.fileName), doc: docFromText(decodeText(await fs.readFile(job.file))) });
}
