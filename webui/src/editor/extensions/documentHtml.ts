// Gives an editor extension the HTML form and attributes of its kind in the shared schema, so
// that copy, paste and drag and drop read and write exactly what the service does. The
// extension keeps its own behaviour (commands, input rules, keys, node views).
import { documentSchemaSpec, type HtmlContext, type MarkKind, type NodeKind } from '@fernquill/document';
import type { Attribute, Mark, Node } from '@tiptap/core';
import type { DOMOutputSpec, Mark as PmMark, Node as PmNode, TagParseRule } from '@tiptap/pm/model';

type Attributes = Record<string, Partial<Attribute>>;

/** The extension's own attribute behaviour, minus its HTML reading and writing. */
function attributesOf(kind: NodeKind | MarkKind, parent: Attributes | undefined): Attributes {
  return Object.fromEntries(
    Object.entries(kind.attrs ?? {}).map(([name, spec]) => [
      name,
      {
        ...parent?.[name],
        default: spec.default,
        // The parse rules of the kind read every attribute; nothing else may override them.
        parseHTML: () => undefined,
        renderHTML: () => null,
      },
    ]),
  );
}

export function nodeWithDocumentHtml<O, S>(extension: Node<O, S>, context: HtmlContext): Node<O, S> {
  const kind = documentSchemaSpec(context).nodes[extension.name];
  if (!kind) throw new Error(`no document kind for node ${extension.name}`);
  return extension.extend({
    addAttributes() {
      return attributesOf(kind, this.parent?.() as Attributes | undefined);
    },
    parseHTML() {
      return (kind.parseDOM ?? []) as unknown as TagParseRule[];
    },
    renderHTML({ node }: { node: PmNode }) {
      return kind.toDOM ? (kind.toDOM(node) as unknown as DOMOutputSpec) : ['div', 0];
    },
  });
}

export function markWithDocumentHtml<O, S>(extension: Mark<O, S>, context: HtmlContext): Mark<O, S> {
  const kind = documentSchemaSpec(context).marks[extension.name];
  if (!kind) throw new Error(`no document kind for mark ${extension.name}`);
  return extension.extend({
    addAttributes() {
      return attributesOf(kind, this.parent?.() as Attributes | undefined);
    },
    parseHTML() {
      return (kind.parseDOM ?? []) as unknown as TagParseRule[];
    },
    renderHTML({ mark }: { mark: PmMark }) {
      return kind.toDOM ? (kind.toDOM(mark, true) as unknown as DOMOutputSpec) : ['span', 0];
    },
  });
}
