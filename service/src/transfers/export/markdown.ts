import { exportTree } from './tree.js';
import type { ExportJob, ExportResult } from './job.js';
import { frontMatter, markdownFromDoc } from './markdownText.js';
import type { ExportNote } from './source.js';

export function markdownFile(note: ExportNote, doc: Parameters<typeof markdownFromDoc>[0], fileOf: (id: string) => string | null): string {
  const meta = frontMatter({
    title: note.title,
    created: typeof note.row.created_at === 'string' ? note.row.created_at : null,
    updated: typeof note.row.updated_at === 'string' ? note.row.updated_at : null,
    tags: note.tags,
  });
  return meta + markdownFromDoc(doc, { fileOf });
}

export function exportMarkdown(job: ExportJob): Promise<ExportResult> {
  return exportTree(job, { extension: '.md', render: markdownFile });
}
