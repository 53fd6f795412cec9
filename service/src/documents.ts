// Note documents on the service side: the stored Yjs updates of a note read as the editor's
// JSON, and JSON turned into one update, through the same schema and the same ProseMirror–Yjs
// mapping (fragment "default") as the editor.
import { documentSchemaSpec, type DocJson } from '@fernquill/document';
import { Node as ProseMirrorNode, Schema, type SchemaSpec } from 'prosemirror-model';
import { prosemirrorToYXmlFragment, yXmlFragmentToProseMirrorRootNode } from '@tiptap/y-tiptap';
import * as Y from 'yjs';

export const DOCUMENT_FRAGMENT = 'default';

/**
 * Options of every scratch document here. A fixed guid: the random one a document otherwise
 * makes itself costs more than reading a small note (it is never stored or sent).
 */
export const SCRATCH_DOC = { guid: 'note' } as const;

// The package's parse rules are typed for any element-like value; the schema library wants DOM ones.
export const documentSchema = new Schema(documentSchemaSpec() as unknown as SchemaSpec);

/** `json` written into a scratch Yjs document, for `read` to take what it needs from. */
function withDocumentOf<T>(json: DocJson, read: (doc: Y.Doc, fragment: Y.XmlFragment) => T): T {
  const doc = new Y.Doc(SCRATCH_DOC);
  try {
    const fragment = doc.getXmlFragment(DOCUMENT_FRAGMENT);
    prosemirrorToYXmlFragment(ProseMirrorNode.fromJSON(documentSchema, json), fragment);
    return read(doc, fragment);
  } finally {
    doc.destroy();
  }
}

/** The whole document of `json` as one Yjs update (version 1 encoding). */
export function documentUpdateFromJson(json: DocJson): Uint8Array {
  return withDocumentOf(json, (doc) => Y.encodeStateAsUpdate(doc));
}

/**
 * `json` as one Yjs update, and the document as that update reads back (what a replay of the
 * update makes), taken from the same Yjs document instead of decoding the update again.
 */
export function encodeDocument(json: DocJson): { update: Uint8Array; stored: DocJson } {
  return withDocumentOf(json, (doc, fragment) => ({
    update: Y.encodeStateAsUpdate(doc),
    stored: yXmlFragmentToProseMirrorRootNode(fragment, documentSchema).toJSON() as DocJson,
  }));
}

/** The document that a note's updates make, as the editor's JSON. */
export function documentJsonFromUpdates(updates: readonly Uint8Array[]): DocJson {
  const doc = new Y.Doc(SCRATCH_DOC);
  try {
    Y.transact(doc, () => {
      for (const update of updates) Y.applyUpdate(doc, update);
    });
    return yXmlFragmentToProseMirrorRootNode(doc.getXmlFragment(DOCUMENT_FRAGMENT), documentSchema).toJSON() as DocJson;
  } finally {
    doc.destroy();
  }
}
