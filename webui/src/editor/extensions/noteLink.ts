// A link to another note: an inline atom showing the linked note's title; it opens the note.
import { Node } from '@tiptap/core';
import { PLAIN_ENVIRONMENT, type EditorEnvironment } from './environment';

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    noteLink: {
      insertNoteLink: (noteId: string) => ReturnType;
    };
  }
}

function titleOf(env: EditorEnvironment, noteId: unknown): string {
  const linked = typeof noteId === 'string' && noteId ? env.html.noteLink(noteId) : null;
  return linked?.title || env.html.unavailableNote;
}

export const NoteLink = Node.create<{ env: EditorEnvironment }>({
  name: 'noteLink',
  group: 'inline',
  inline: true,
  atom: true,
  addOptions: () => ({ env: PLAIN_ENVIRONMENT }),
  renderText({ node }) {
    return titleOf(this.options.env, node.attrs.noteId);
  },
  addCommands() {
    return {
      insertNoteLink:
        (noteId) =>
        ({ commands }) =>
          commands.insertContent({ type: this.name, attrs: { noteId } }),
    };
  },
  addNodeView() {
    const env = this.options.env;
    return ({ node }) => {
      const dom = document.createElement('a');
      dom.className = 'note-link';
      dom.setAttribute('data-note-link', '');
      const render = (noteId: unknown) => {
        const linked = typeof noteId === 'string' && noteId ? env.html.noteLink(noteId) : null;
        dom.href = linked?.href ?? '#';
        dom.textContent = titleOf(env, noteId);
        dom.classList.toggle('unavailable', !linked);
      };
      render(node.attrs.noteId);
      dom.addEventListener('click', (event) => {
        event.preventDefault();
        const id = dom.getAttribute('data-note-id') ?? node.attrs.noteId;
        if (typeof id === 'string' && id) env.openNote(id);
      });
      if (typeof node.attrs.noteId === 'string') dom.setAttribute('data-note-id', node.attrs.noteId);
      return {
        dom,
        update(updated) {
          if (updated.type.name !== 'noteLink') return false;
          render(updated.attrs.noteId);
          return true;
        },
      };
    };
  },
});
