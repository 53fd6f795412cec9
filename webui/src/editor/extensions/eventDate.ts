// A date or deadline chip: an inline atom holding an event's start, end, zone and repeat rule.
// On screen it shows the relative date text; in copied HTML and plain text the absolute one.
// A click, or Enter while it is selected, opens its panel; "Date or deadline" (Mod-Alt-D)
// inserts a new one and opens its panel at once.
import { eventDateAttrs } from '@fernquill/document';
import { Node, type Editor } from '@tiptap/core';
import { NodeSelection } from '@tiptap/pm/state';
import type { Node as PmNode } from '@tiptap/pm/model';
import { PLAIN_ENVIRONMENT, type ChipTask, type EditorEnvironment } from './environment';

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    eventDate: {
      /** Inserts a new chip with today's date, followed by a blank, and opens its panel. */
      insertDateChip: () => ReturnType;
    };
  }
}

/** The checklist item around a position, if any. */
function taskAround(doc: PmNode, pos: number): ChipTask | null {
  const $pos = doc.resolve(pos);
  for (let depth = $pos.depth; depth > 0; depth--) {
    const node = $pos.node(depth);
    if (node.type.name === 'taskItem') return { checked: node.attrs.checked === true };
  }
  return null;
}

function selectedChip(editor: Editor): number | null {
  const { selection } = editor.state;
  return selection instanceof NodeSelection && selection.node.type.name === 'eventDate' ? selection.from : null;
}

export const EventDate = Node.create<{ env: EditorEnvironment }>({
  name: 'eventDate',
  group: 'inline',
  inline: true,
  atom: true,
  // Its Enter runs before the list items' own (which would split the item).
  priority: 1000,
  addOptions: () => ({ env: PLAIN_ENVIRONMENT }),
  renderText({ node }) {
    return this.options.env.html.eventText(eventDateAttrs(node.attrs));
  },
  addCommands() {
    return {
      insertDateChip:
        () =>
        ({ editor, chain }) => {
          const at = editor.state.selection.from;
          const inserted = chain()
            .focus()
            .insertContent([
              { type: this.name, attrs: this.options.env.newChip() },
              { type: 'text', text: ' ' },
            ])
            .run();
          if (inserted) this.options.env.openChip(at);
          return inserted;
        },
    };
  },
  addKeyboardShortcuts() {
    return {
      'Mod-Alt-d': () => this.editor.isEditable && this.editor.commands.insertDateChip(),
      Enter: () => {
        const pos = selectedChip(this.editor);
        if (pos === null) return false;
        this.options.env.openChip(pos);
        return true;
      },
    };
  },
  addNodeView() {
    const env = this.options.env;
    return ({ node, getPos, editor }) => {
      const dom = document.createElement('time');
      dom.className = 'event-chip';
      dom.setAttribute('role', 'button');
      let current = node;
      const label = () => {
        const pos = getPos();
        const task = typeof pos === 'number' ? taskAround(editor.state.doc, pos) : null;
        dom.setAttribute('aria-label', env.chipLabel(eventDateAttrs(current.attrs), task));
      };
      const render = (attrs: Record<string, unknown>) => {
        const event = eventDateAttrs(attrs);
        const text = env.chipText(event);
        dom.textContent = text || '—';
        dom.classList.toggle('invalid', !text);
        if (event.start) dom.dateTime = event.start;
        else dom.removeAttribute('datetime');
        label();
      };
      render(node.attrs);
      dom.addEventListener('click', (e) => {
        const pos = getPos();
        if (typeof pos !== 'number') return;
        e.preventDefault();
        env.openChip(pos);
      });
      return {
        dom,
        update(updated) {
          if (updated.type.name !== 'eventDate') return false;
          current = updated;
          render(updated.attrs);
          return true;
        },
        // The label also follows the clock, the checklist item and the reminders: it is
        // brought up to date whenever the chip is selected, which is when it is read.
        selectNode() {
          dom.classList.add('ProseMirror-selectednode');
          label();
        },
        deselectNode() {
          dom.classList.remove('ProseMirror-selectednode');
        },
      };
    };
  },
});
