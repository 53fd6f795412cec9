// What the writer needs of a note's document, made apart from the database so that it can be
// made on another thread: the Yjs update, the document as that update reads back, the derived
// columns. Kept free of the service's own state for that reason.
import type { DocJson } from '@fernquill/document';
import { encodeDocument } from '../documents.js';
import { deriveColumns, type DerivedColumns } from './derive.js';

export interface EncodedNote {
  /** The whole document as one Yjs update, base64. */
  updateB64: string;
  /** The document as the update reads back, as JSON text (the note's first version). */
  storedJson: string;
  derived: DerivedColumns;
}

export function encodeNote(doc: DocJson): EncodedNote {
  const { update, stored } = encodeDocument(doc);
  return { updateB64: Buffer.from(update).toString('base64'), storedJson: JSON.stringify(stored), derived: deriveColumns(doc) };
}

export function attachmentSrc(id: string): string {
  return `/api/attachments/${id}/raw`;
}
