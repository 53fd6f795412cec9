// What an export takes: the notes of its scope that the user may read, never the trash, each
// with its document, tags and attachments.
import fs from 'node:fs';
import type { DocJson } from '@fernquill/document';
import type { App } from '../../app.js';
import { blobPath } from '../../attachments.js';
import { documentJsonFromUpdates } from '../../documents.js';
import { noteRole } from '../../sync/access.js';
import type { Row } from '../../tables.js';
import type { TransferScope } from '../records.js';

export interface ExportAttachment {
  id: string;
  fileName: string;
  mime: string;
  size: number;
  sha256: string;
  file: string;
}

export interface ExportNote {
  row: Row;
  title: string;
  notebook: Row | undefined;
  tags: string[];
  attachments: ExportAttachment[];
  doc(): DocJson;
}

export function notesInScope(app: App, userId: string, scope: TransferScope): Row[] {
  const { store, db } = app;
  let rows: Row[];
  if (scope.note_ids && scope.note_ids.length > 0) {
    rows = scope.note_ids.map((id) => store.get('notes', id)).filter((r): r is Row => r !== undefined);
  } else if (scope.notebook_id) {
    rows = store.where('notes', 'notebook_id', scope.notebook_id);
  } else {
    // Everything the user has: own notes, and notes and notebooks shared with them.
    const shared = db
      .prepare<[string, string], Row>(
        `SELECT n.* FROM notes n WHERE n.notebook_id IN (SELECT notebook_id FROM notebook_shares WHERE recipient_id = ? AND status = 'accepted')
         OR n.id IN (SELECT note_id FROM note_shares WHERE recipient_id = ? AND status = 'accepted')`,
      )
      .all(userId, userId);
    const seen = new Set<string>();
    rows = [...store.where('notes', 'owner_id', userId), ...shared].filter((r) => !seen.has(r.id) && seen.add(r.id) !== undefined);
  }
  return rows
    .filter((r) => (r.trashed_at === null || r.trashed_at === undefined) && r.is_template !== 1 && noteRole(store, userId, r) !== null)
    .sort((a, b) => String(a.created_at ?? '').localeCompare(String(b.created_at ?? '')) || a.id.localeCompare(b.id));
}

/** Links to other notes become their titles: an exported file cannot point into the account. */
function linksAsTitles(doc: DocJson, title: (noteId: string) => string): DocJson {
  const walk = (n: DocJson): DocJson => {
    if (n.type === 'noteLink') {
      const id = n.attrs?.noteId;
      return { type: 'text', text: title(typeof id === 'string' ? id : ''), ...(n.marks ? { marks: n.marks } : {}) };
    }
    return n.content ? { ...n, content: n.content.map(walk) } : n;
  };
  return walk(doc);
}

export function exportNote(app: App, row: Row, userId: string): ExportNote {
  const { store } = app;
  const tags = store
    .where('note_tags', 'note_id', row.id)
    .map((nt) => store.get('tags', String(nt.tag_id)))
    .filter((t): t is Row => t !== undefined)
    .map((t) => String(t.name ?? ''))
    .filter((n) => n !== '');
  const attachments = store
    .where('attachments', 'note_id', row.id)
    .filter((a) => a.status === 'ready' && typeof a.sha256 === 'string' && fs.existsSync(blobPath(app, a.sha256)))
    .map((a) => ({
      id: a.id, fileName: String(a.file_name ?? 'file'), mime: String(a.mime ?? 'application/octet-stream'),
      size: Number(a.size_bytes ?? 0), sha256: String(a.sha256), file: blobPath(app, String(a.sha256)),
    }));
  return {
    row,
    title: String(row.title ?? '').trim() || 'Untitled',
    notebook: row.notebook_id ? store.get('notebooks', String(row.notebook_id)) : undefined,
    tags,
    attachments,
    doc: () => {
      const updates = store
        .where('note_updates', 'note_id', row.id)
        .map((u) => new Uint8Array(Buffer.from(String(u.update_b64 ?? ''), 'base64')));
      return linksAsTitles(documentJsonFromUpdates(updates), (id) => {
        const linked = id ? store.get('notes', id) : undefined;
        const name = linked && noteRole(store, userId, linked) !== null ? String(linked.title ?? '').trim() : '';
        return name || 'Note unavailable';
      });
    },
  };
}

const RESERVED = /^(con|prn|aux|nul|com\d|lpt\d)$/i;

/** A name safe as one path segment on any system. */
export function safeSegment(name: string, fallback = 'Untitled'): string {
  let s = name.replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_').replace(/\s+/g, ' ').trim().replace(/^\.+|\.+$/g, '');
  if (s.length > 100) s = s.slice(0, 100).trim();
  if (s === '' || RESERVED.test(s)) s = s === '' ? fallback : `_${s}`;
  return s;
}

/** Hands out names in a folder, numbering repeats ("Note (2)") without regard to case. */
export class NameSpace {
  private readonly used = new Set<string>();

  take(base: string, ext = ''): string {
    let name = `${base}${ext}`;
    for (let n = 2; this.used.has(name.toLowerCase()); n++) name = `${base} (${n})${ext}`;
    this.used.add(name.toLowerCase());
    return name;
  }
}

export function splitExtension(fileName: string): [string, string] {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? [fileName.slice(0, dot), fileName.slice(dot)] : [fileName, ''];
}
