// The whole account: every notebook as a folder of Markdown files, and a manifest of notebooks,
// tags and notes for programs that want the structure without reading the files.
import type { ExportJob, ExportResult } from './job.js';
import { markdownFile } from './markdown.js';
import { exportTree } from './tree.js';

export function exportAccount(job: ExportJob): Promise<ExportResult> {
  const { store } = job.app;
  return exportTree(
    { ...job, scope: {} },
    { extension: '.md', render: markdownFile },
    {
      foldersAlways: true,
      name: `Fernquill account ${new Date().toISOString().slice(0, 10)}`,
      finish(zip, written) {
        const notebookIds = new Set(written.map((w) => String(w.note.row.notebook_id)));
        for (const nb of store.where('notebooks', 'owner_id', job.userId)) notebookIds.add(nb.id);
        const notebooks = [...notebookIds]
          .map((id) => store.get('notebooks', id))
          .filter((nb) => nb !== undefined)
          .map((nb) => ({ id: nb.id, name: nb.name, stack: nb.stack, is_default: nb.is_default === 1, created_at: nb.created_at, updated_at: nb.updated_at }));
        const tags = store
          .where('tags', 'owner_id', job.userId)
          .map((t) => ({ id: t.id, name: t.name, parent_id: t.parent_id, created_at: t.created_at }));
        const notes = written.map(({ note, path }) => ({
          id: note.row.id, title: note.title, notebook_id: note.row.notebook_id, path, tags: note.tags,
          created_at: note.row.created_at, updated_at: note.row.updated_at, pinned_at: note.row.pinned_at,
          source_url: note.row.source_url, author: note.row.author,
          attachments: note.attachments.map((a) => ({ id: a.id, file_name: a.fileName, mime: a.mime, size: a.size, sha256: a.sha256 })),
        }));
        zip.text('manifest.json', `${JSON.stringify({ format: 'fernquill-account', version: 1, exported_at: new Date().toISOString(), notebooks, tags, notes }, null, 2)}\n`);
      },
    },
  );
}
