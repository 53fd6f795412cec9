// The document schema as the editor and the pure functions use it: the shared kinds of
// @fernquill/document compiled once.
import { documentSchemaSpec } from '@fernquill/document';
import { Schema, type SchemaSpec } from '@tiptap/pm/model';

/** The Yjs fragment holding the editor document; the service reads the same one. */
export const DOCUMENT_FRAGMENT = 'default';

// The package types its parse rules for any element-like value; the schema wants DOM ones.
export function asSchemaSpec(spec: ReturnType<typeof documentSchemaSpec>): SchemaSpec {
  return spec as unknown as SchemaSpec;
}

export const documentSchema = new Schema(asSchemaSpec(documentSchemaSpec()));
