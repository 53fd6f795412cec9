// A note's document rebuilt step by step from its stored updates, read through the editor's
// schema and ProseMirror–Yjs mapping at the points asked for.
import type { DocJson } from '@fernquill/document';
import { yXmlFragmentToProseMirrorRootNode } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import { DOCUMENT_FRAGMENT, documentSchema, SCRATCH_DOC } from '../documents.js';

export interface UpdateRow {
  /** Position in the service's log (the row's arrival order). */
  seq: number;
  update_b64: string;
  created_by: string | null;
  created_at: string | null;
}

export class Replay {
  private readonly doc = new Y.Doc(SCRATCH_DOC);

  /** Applies updates; one that cannot be read is left out rather than failing the note. */
  apply(rows: readonly UpdateRow[]): void {
    Y.transact(this.doc, () => {
      for (const row of rows) {
        try {
          Y.applyUpdate(this.doc, Buffer.from(row.update_b64, 'base64'));
        } catch {
          // A damaged row changes nothing; the others still make the document.
        }
      }
    });
  }

  json(): DocJson {
    return yXmlFragmentToProseMirrorRootNode(this.doc.getXmlFragment(DOCUMENT_FRAGMENT), documentSchema).toJSON() as DocJson;
  }

  destroy(): void {
    this.doc.destroy();
  }
}

export function documentAt(rows: readonly UpdateRow[]): DocJson {
  const replay = new Replay();
  try {
    replay.apply(rows);
    return replay.json();
  } finally {
    replay.destroy();
  }
}
