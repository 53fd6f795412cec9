// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { yXmlFragmentToProsemirrorJSON } from '@tiptap/y-tiptap';
import { PLAIN_ENVIRONMENT } from './extensions/environment';
import { createNoteEditor, type NoteEditorOptions } from './noteEditor';
import { DEFAULT_LIMITS } from './size';
import { createSizeGuardState } from './sizeGuard';

const derive = { noteTitle: () => null, unavailableNote: 'Note unavailable', eventText: (a: { start: string | null }) => a.start ?? '' };

function open(doc = new Y.Doc(), extra: Partial<NoteEditorOptions> = {}) {
  const onDerived = vi.fn();
  const onRefused = vi.fn();
  const note = createNoteEditor({
    doc,
    env: PLAIN_ENVIRONMENT,
    derive,
    editable: true,
    guard: createSizeGuardState(DEFAULT_LIMITS),
    onDerived,
    onRefused,
    deriveDelayMs: 10,
    ...extra,
  });
  return { doc, note, editor: note.editor, onDerived, onRefused };
}

describe('note editor', () => {
  afterEach(() => vi.useRealTimers());

  it('writes typing into fragment "default" and derives the fields', async () => {
    const { doc, editor, onDerived, note } = open();
    editor.commands.insertContent('<h1>Plan</h1><ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>milk</p></li></ul>');
    const json = yXmlFragmentToProsemirrorJSON(doc.getXmlFragment('default'));
    expect(JSON.stringify(json)).toContain('milk');
    await vi.waitFor(() => expect(onDerived).toHaveBeenCalled());
    expect(onDerived.mock.calls.at(-1)![0]).toMatchObject({ plainText: 'Plan milk', hasTodoOpen: true, wordCount: 2 });
    note.destroy();
  });
});
