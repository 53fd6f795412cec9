// Typing "/" opens the insert menu: outside list items, task items and code blocks, at the
// start of a block or after a blank. The query is what follows the "/" up to the cursor; a
// blank ends it. While the menu is open its keys (arrows, Enter, Escape) go to the menu.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';

export interface SlashState {
  active: boolean;
  /** Position of the "/" and of the cursor after the query. */
  from: number;
  to: number;
  query: string;
  /** The "/" at this position was dismissed (Escape); it does not open the menu again. */
  dismissed: number | null;
}

const CLOSED: SlashState = { active: false, from: 0, to: 0, query: '', dismissed: null };
const EXCLUDED = new Set(['codeBlock', 'listItem', 'taskItem']);
const TRIGGER = /(?:^|\s)\/([^\s/]*)$/;

export const slashKey = new PluginKey<SlashState>('slashTrigger');

export interface SlashKeys {
  /** Set by the menu while it is shown; returns true for keys it handled. */
  onKeyDown: ((event: KeyboardEvent) => boolean) | null;
}

function slashAt(state: EditorState): { from: number; query: string } | null {
  const { selection } = state;
  if (!selection.empty) return null;
  const $from = selection.$from;
  if (!$from.parent.isTextblock) return null;
  for (let depth = $from.depth; depth > 0; depth--) {
    if (EXCLUDED.has($from.node(depth).type.name)) return null;
  }
  const before = $from.parent.textBetween(0, $from.parentOffset, undefined, '\ufffc');
  const m = TRIGGER.exec(before);
  if (!m) return null;
  return { from: $from.pos - m[1]!.length - 1, query: m[1]! };
}

function next(tr: Transaction, previous: SlashState, state: EditorState): SlashState {
  const meta = tr.getMeta(slashKey) as { dismiss?: boolean } | undefined;
  const dismissed = previous.dismissed === null ? null : tr.mapping.map(previous.dismissed);
  const found = slashAt(state);
  if (!found) return { ...CLOSED };
  if (meta?.dismiss || dismissed === found.from) return { ...CLOSED, dismissed: found.from };
  const stillOpen = previous.active && tr.mapping.map(previous.from) === found.from;
  // Only the "/" being typed opens the menu; moving the cursor next to an old one does not.
  const opening = !previous.active && tr.docChanged && found.query === '';
  if (!stillOpen && !opening) return { ...CLOSED, dismissed };
  return { active: true, from: found.from, to: state.selection.from, query: found.query, dismissed };
}

// Options are deep-copied by configure(): the menu's handler is reached through a function.
export const SlashTrigger = Extension.create<{ handleKey(event: KeyboardEvent): boolean }>({
  name: 'slashTrigger',
  // Before the keymaps: while the menu is open, Enter and the arrows are the menu's.
  priority: 1100,
  addOptions: () => ({ handleKey: () => false }),
  addProseMirrorPlugins() {
    const { handleKey } = this.options;
    return [
      new Plugin<SlashState>({
        key: slashKey,
        state: {
          init: () => ({ ...CLOSED }),
          apply: (tr, previous, _old, state) => (tr.docChanged || tr.selectionSet || tr.getMeta(slashKey) ? next(tr, previous, state) : previous),
        },
        props: {
          handleKeyDown(view, event) {
            if (!slashKey.getState(view.state)?.active) return false;
            if (event.key === 'Escape') {
              view.dispatch(view.state.tr.setMeta(slashKey, { dismiss: true }));
              return true;
            }
            return handleKey(event);
          },
        },
      }),
    ];
  },
});

/** Closes the menu for the "/" that opened it. */
export function dismissSlash(state: EditorState): Transaction {
  return state.tr.setMeta(slashKey, { dismiss: true });
}
