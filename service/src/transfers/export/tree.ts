// Markdown and HTML exports: an archive with one file per note and the note's attachments in a
// folder beside it, linked by relative paths; notes of several notebooks go in a folder each.
import type { DocJson } from '@fernquill/document';
import { breathe } from '../import/job.js';
import type { ExportJob, ExportResult } from './job.js';
import { exportName } from './job.js';
import { exportNote, NameSpace, notesInScope, safeSegment, splitExtension, type ExportNote } from './source.js';
import { ZipOut } from './zipOut.js';

export interface NoteRenderer {
  extension: string;
  /** The note as text, with `fileOf` giving an attachment's path relative to the note's file. */
  render(note: ExportNote, doc: DocJson, fileOf: (attachmentId: string) => string | null): string;
}

export interface WrittenNote {
  note: ExportNote;
  path: string;
}

export interface TreeOptions {
  /** A folder per notebook even when there is only one. */
  foldersAlways?: boolean;
  /** Last entries of the archive, once every note is in. */
  finish?(zip: ZipOut, written: WrittenNote[]): void;
  name?: string;
}

export async function exportTree(job: ExportJob, renderer: NoteRenderer, options: TreeOptions = {}): Promise<ExportResult> {
  const rows = notesInScope(job.app, job.userId, job.scope);
  const written: WrittenNote[] = [];
  const notebooks = new Set(rows.map((r) => String(r.notebook_id)));
  const byFolder = new Map<string, NameSpace>();
  const folders = new NameSpace();
  const folderOf = new Map<string, string>();
  const zip = new ZipOut(job.file);
  let firstTitle: string | null = null;
  for (const [i, row] of rows.entries()) {
    const note = exportNote(job.app, row, job.userId);
    firstTitle ??= note.title;
    let folder = '';
    if (notebooks.size > 1 || options.foldersAlways) {
      const key = String(row.notebook_id);
      if (!folderOf.has(key)) folderOf.set(key, folders.take(safeSegment(String(note.notebook?.name ?? ''), 'Notebook')));
      folder = `${folderOf.get(key)}/`;
    }
    let names = byFolder.get(folder);
    if (!names) byFolder.set(folder, (names = new NameSpace()));
    const base = names.take(safeSegment(note.title));
    const assets = names.take(`${base} files`);
    const inFolder = new NameSpace();
    const paths = new Map<string, string>();
    for (const a of note.attachments) {
      const [stem, ext] = splitExtension(a.fileName);
      const name = inFolder.take(safeSegment(stem, 'file'), ext.replace(/[^A-Za-z0-9.]/g, ''));
      paths.set(a.id, `${assets}/${name}`);
      zip.file(`${folder}${assets}/${name}`, a.file);
    }
    const updated = Date.parse(String(row.updated_at ?? ''));
    written.push({ note, path: `${folder}${base}${renderer.extension}` });
    zip.text(`${folder}${base}${renderer.extension}`, renderer.render(note, note.doc(), (id) => paths.get(id) ?? null), Number.isNaN(updated) ? new Date() : new Date(updated));
    job.progress(((i + 1) / rows.length) * 95);
    await breathe();
  }
  options.finish?.(zip, written);
  await zip.end();
  const name = options.name ?? exportName(job.app, job.scope, rows.length, firstTitle);
  return { fileName: `${safeSegment(name)}.zip`, notes: rows.length };
}
