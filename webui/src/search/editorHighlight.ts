// Highlighting of a query's words in the open editor: decorations over the document (never a
// change to it), found in each text block as a whole, where an inline atom counts as one object
// character so that offsets in the block's text are offsets in the document.
import type { Editor } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { blockRanges, type TextBlock } from './highlight';

export const HIT_CLASS = 'search-hit';
const OBJECT_CHARACTER = '\ufffc';

export const searchHighlightKey = new PluginKey<DecorationSet>('searchHighlight');

/** The text blocks of a document with the position where each one's content starts. */
export function textBlocksOf(doc: ProseMirrorNode): TextBlock[] {
  const blocks: TextBlock[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    blocks.push({ start: pos + 1, text: node.textBetween(0, node.content.size, undefined, OBJECT_CHARACTER) });
    return false;
  });
  return blocks;
}

function decorate(doc: ProseMirrorNode, terms: readonly string[]): DecorationSet {
  const ranges = blockRanges(textBlocksOf(doc), terms);
  if (ranges.length === 0) return DecorationSet.empty;
  return DecorationSet.create(
    doc,
    ranges.map(({ from, to }) => Decoration.inline(from, to, { class: HIT_CLASS })),
  );
}

/** A plugin that keeps `terms` (normalised words and phrases) highlighted as the text changes. */
export function searchHighlightPlugin(terms: readonly string[]): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key: searchHighlightKey,
    state: {
      init: (_, state) => decorate(state.doc, terms),
      apply: (tr, set, _old, state) => (tr.docChanged ? decorate(state.doc, terms) : set),
    },
    props: {
      decorations: (state) => searchHighlightKey.getState(state),
    },
  });
}

/** Highlights `terms` in the editor until the returned function is called. */
export function highlightInEditor(editor: Editor, terms: readonly string[]): () => void {
  if (terms.length === 0 || editor.isDestroyed) return () => {};
  editor.registerPlugin(searchHighlightPlugin(terms));
  return () => {
    if (!editor.isDestroyed) editor.unregisterPlugin(searchHighlightKey);
  };
}
