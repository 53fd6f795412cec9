import type { App } from '../../app.js';
import type { TransferScope } from '../records.js';

export interface ExportJob {
  app: App;
  userId: string;
  scope: TransferScope;
  /** The file to write the export to. */
  file: string;
  progress(percent: number): void;
}

export interface ExportResult {
  /** The name the download gets. */
  fileName: string;
  notes: number;
}

/** The download's name: the notebook's, the single note's, or the account's with the date. */
export function exportName(app: App, scope: TransferScope, notes: number, firstTitle: string | null): string {
  if (scope.note_ids && scope.note_ids.length === 1 && firstTitle) return firstTitle;
  if (scope.notebook_id) {
    const nb = app.store.get('notebooks', scope.notebook_id);
    if (nb && typeof nb.name === 'string' && nb.name.trim() !== '') return nb.name.trim();
  }
  return `Fernquill ${notes === 1 ? 'note' : 'notes'} ${new Date().toISOString().slice(0, 10)}`;
}
