// @vitest-environment happy-dom
import { NodeSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { PLAIN_ENVIRONMENT, type EditorEnvironment } from './extensions/environment';
import { createNoteEditor, type NoteEditor } from './noteEditor';
import { createSizeGuardState } from './sizeGuard';

const derive = { noteTitle: () => null, unavailableNote: 'Note unavailable', eventText: (a: { start: string | null }) => a.start ?? '' };
const opened: NoteEditor[] = [];
afterEach(() => {
  for (const note of opened.splice(0)) note.destroy();
});

function open(html: string) {
  const openChip = vi.fn();
  let n = 0;
  const env: EditorEnvironment = {
    ...PLAIN_ENVIRONMENT,
    newChip: () => ({ id: `new${++n}`, start: '2026-03-10', end: null, tz: null, repeat: null }),
    openChip,
  };
  const note = createNoteEditor({
    doc: new Y.Doc(),
    env,
    derive,
    editable: true,
    guard: createSizeGuardState({ note: 1e9, text: 1e9 }),
    onDerived: () => {},
    onRefused: () => {},
  });
  opened.push(note);
  note.editor.commands.setContent(html);
  return { editor: note.editor, openChip };
}

const chips = (editor: ReturnType<typeof open>['editor']) => {
  const found: { id: unknown; start: unknown }[] = [];
  editor.state.doc.descendants((node) => {
    if (node.type.name === 'eventDate') found.push({ id: node.attrs.id, start: node.attrs.start });
  });
  return found;
};

describe('date chip in the editor', () => {
  it('is inserted with a new id and today, followed by a blank, and opens its panel there', () => {
    const { editor, openChip } = open('<p>Pay rent</p>');
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    const at = editor.state.selection.from;
    expect(editor.commands.insertDateChip()).toBe(true);
    expect(chips(editor)).toEqual([{ id: 'new1', start: '2026-03-10' }]);
    expect(editor.state.doc.textContent).toBe('Pay rent ');
    expect(editor.state.doc.nodeAt(at)?.type.name).toBe('eventDate');
    expect(openChip).toHaveBeenCalledWith(at);
  });

  it('opens the panel on Enter while selected, also in a checklist item, without splitting it', () => {
    const { editor, openChip } = open(
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>Rent <time data-event datetime="2026-03-12" data-id="a"></time></p></li></ul>',
    );
    let pos = -1;
    editor.state.doc.descendants((node, at) => {
      if (node.type.name === 'eventDate') pos = at;
    });
    editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, pos)));
    const before = editor.getJSON();
    editor.view.someProp('handleKeyDown', (f) => f(editor.view, new KeyboardEvent('keydown', { key: 'Enter' })));
    expect(openChip).toHaveBeenCalledWith(pos);
    expect(editor.getJSON()).toEqual(before);
  });

  it('gives pasted chips a new id when the note already has theirs', () => {
    const { editor } = open('<p>Rent <time data-event datetime="2026-03-12" data-id="a"></time></p>');
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    editor.view.pasteHTML('<p><time data-event datetime="2026-03-12" data-id="a"></time> and <time data-event datetime="2026-03-13" data-id="b"></time></p>');
    const ids = chips(editor).map((c) => c.id);
    expect(ids[0]).toBe('a');
    expect(ids[1]).toMatch(/^[0-9a-z]{8}$/);
    expect(ids[2]).toBe('b');
  });
});
