// Pasted date chips whose id the note already has get a new one, so that two chips never make
// one event (and one reminder). Moving a chip within the note keeps its id.
import { Extension } from '@tiptap/core';
import { Fragment, Slice, type Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { freshPastedIds } from '../calendar/chip';

function chipIds(fragment: Fragment, into: (string | null)[]): void {
  fragment.forEach((node) => {
    if (node.type.name === 'eventDate') into.push(typeof node.attrs.id === 'string' ? node.attrs.id : null);
    else chipIds(node.content, into);
  });
}

function renamed(fragment: Fragment, next: () => string | null): Fragment {
  const nodes: PmNode[] = [];
  fragment.forEach((node) => {
    if (node.type.name === 'eventDate') {
      const id = next();
      nodes.push(id === null ? node : node.type.create({ ...node.attrs, id }, null, node.marks));
    } else {
      nodes.push(node.isText || node.isLeaf ? node : node.copy(renamed(node.content, next)));
    }
  });
  return Fragment.fromArray(nodes);
}

export function freshChipIds(slice: Slice, doc: PmNode, newId?: () => string): Slice {
  const pasted: (string | null)[] = [];
  chipIds(slice.content, pasted);
  if (pasted.length === 0) return slice;
  const existing = new Set<string>();
  doc.descendants((node) => {
    if (node.type.name === 'eventDate' && typeof node.attrs.id === 'string') existing.add(node.attrs.id);
    return node.isBlock;
  });
  const ids = freshPastedIds(pasted, existing, newId);
  if (ids.every((id) => id === null)) return slice;
  let i = 0;
  return new Slice(renamed(slice.content, () => ids[i++] ?? null), slice.openStart, slice.openEnd);
}

export const ChipPaste = Extension.create({
  name: 'chipPaste',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('chipPaste'),
        props: {
          transformPasted: (slice, view) => (view.dragging?.move ? slice : freshChipIds(slice, view.state.doc)),
        },
      }),
    ];
  },
});
