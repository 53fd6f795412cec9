// @vitest-environment happy-dom
import { documentSchemaSpec, type DocJson } from '@fernquill/document';
import { yXmlFragmentToProsemirrorJSON } from '@tiptap/y-tiptap';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { REMOTE } from './documents';
import { PLAIN_ENVIRONMENT } from './extensions/environment';
import { createNoteEditor, type NoteEditorOptions } from './noteEditor';
import { restoreVersion } from './restoreVersion';
import { documentSchema } from './schema';
import { createSizeGuardState } from './sizeGuard';
import { slashKey } from './slashTrigger';

const derive = { noteTitle: () => null, unavailableNote: 'Note unavailable', eventText: (a: { start: string | null }) => a.start ?? '' };
const opened: { destroy(): void }[] = [];

function open(options: Partial<NoteEditorOptions> = {}) {
  const onDerived = vi.fn();
  const onRefused = vi.fn();
  const doc = options.doc ?? new Y.Doc();
  const note = createNoteEditor({
    doc,
    env: PLAIN_ENVIRONMENT,
    derive,
    editable: true,
    guard: createSizeGuardState({ note: 1e9, text: 1e9 }),
    onDerived,
    onRefused,
    deriveDelayMs: 5,
    ...options,
  });
  opened.push(note);
  return { doc, note, editor: note.editor, onDerived, onRefused };
}

const stored = (doc: Y.Doc) => JSON.stringify(yXmlFragmentToProsemirrorJSON(doc.getXmlFragment('default')));

afterEach(() => {
  for (const note of opened.splice(0)) note.destroy();
});

describe('note editor', () => {
  it('uses exactly the shared schema: kinds, their order and their attributes', () => {
    const { editor } = open();
    const shared = documentSchemaSpec();
    expect(Object.keys(editor.schema.nodes)).toEqual(Object.keys(shared.nodes));
    expect(Object.keys(editor.schema.marks)).toEqual(Object.keys(shared.marks));
    for (const [name, kind] of Object.entries(shared.nodes)) {
      expect(Object.keys(editor.schema.nodes[name]!.spec.attrs ?? {}), name).toEqual(Object.keys(kind.attrs ?? {}));
      expect(editor.schema.nodes[name]!.spec.content, name).toBe(kind.content);
    }
  });

  it('writes typing into fragment "default", and derives after local changes only', async () => {
    const { doc, editor, onDerived } = open();
    editor.commands.insertContent('<h1>Plan</h1><ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>milk</p></li></ul>');
    expect(stored(doc)).toContain('milk');
    await vi.waitFor(() => expect(onDerived).toHaveBeenCalledTimes(1));
    expect(onDerived.mock.calls[0]![0]).toMatchObject({ plainText: 'Plan milk', hasTodoOpen: true, wordCount: 2 });

    // A change from another device moves the text but derives nothing here.
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
    const before = Y.encodeStateVector(other);
    ((other.getXmlFragment('default').get(0) as Y.XmlElement).get(0) as Y.XmlText).insert(4, ' B');
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(other, before), REMOTE);
    expect(editor.getText()).toContain('Plan B');
    await new Promise((r) => setTimeout(r, 30));
    expect(onDerived).toHaveBeenCalledTimes(1);

    // Undo is the document's own history, and counts as a local change.
    editor.commands.undo();
    expect(editor.getText()).not.toContain('milk');
    await vi.waitFor(() => expect(onDerived).toHaveBeenCalledTimes(2));
  });

  it('runs a pending derivation at once when it closes', () => {
    const { editor, note, onDerived } = open({ deriveDelayMs: 10_000 });
    editor.commands.insertContent('last words');
    note.destroy();
    expect(onDerived).toHaveBeenCalledTimes(1);
    expect(onDerived.mock.calls[0]![0].plainText).toBe('last words');
  });

  it('refuses local growth past the text limit and reports it once per four seconds', () => {
    let now = 0;
    const guard = createSizeGuardState({ note: 10_000, text: 200 }, 150, 0);
    const { editor, onRefused } = open({ guard, now: () => now });
    editor.commands.insertContent('x'.repeat(20));
    expect(editor.getText()).toBe('x'.repeat(20));
    editor.commands.insertContent('y'.repeat(40));
    editor.commands.insertContent('z'.repeat(40));
    expect(editor.getText()).toBe('x'.repeat(20));
    expect(onRefused).toHaveBeenCalledTimes(1);
    expect(onRefused).toHaveBeenCalledWith('text');
    now = 4_000;
    editor.commands.insertContent('z'.repeat(40));
    expect(onRefused).toHaveBeenCalledTimes(2);
    // Deleting is always possible.
    editor.commands.deleteRange({ from: 1, to: 5 });
    expect(editor.getText()).toBe('x'.repeat(16));
  });

  it('lets files in under the text limit but not past the note limit', () => {
    // The text is at its limit; a file card counts towards the note only.
    const guard = createSizeGuardState({ note: 1_000, text: 124 }, 100, 0);
    const { editor, onRefused } = open({ guard });
    editor.commands.insertContent({ type: 'attachment', attrs: { id: 'f1', name: 'a.pdf', size: 10 } });
    expect(editor.getJSON().content?.some((n) => n.type === 'attachment')).toBe(true);
    guard.attachmentBytes = 900;
    editor.commands.insertContentAt(editor.state.doc.content.size, { type: 'attachment', attrs: { id: 'f2', name: 'b.pdf', size: 10 } });
    expect(onRefused).toHaveBeenCalledWith('note');
  });

  it('puts a restored version in place as one undoable local change', async () => {
    const { doc, editor, onDerived } = open();
    editor.commands.insertContent('<p>current text</p>');
    const version: DocJson = { type: 'doc', content: [{ type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: 'old version' }] }] };
    const undo = restoreVersion(editor, version);
    expect(stored(doc)).toContain('old version');
    expect(stored(doc)).not.toContain('current text');
    await vi.waitFor(() => expect(onDerived.mock.calls.at(-1)?.[0].plainText).toBe('old version'));
    undo!();
    expect(editor.getText()).toBe('current text');
    expect(stored(doc)).toContain('current text');
  });

  it('pastes hostile HTML as plain content: no script, handlers, remote images or script links', () => {
    const { editor } = open();
    const ran = vi.fn();
    (globalThis as unknown as { ran: () => void }).ran = ran;
    editor.view.pasteHTML(
      '<p onclick="ran()">Hi <img src="x" onerror="ran()"> <a href="javascript:ran()">bad</a> <a href=" java\tscript:ran()">tabbed</a> ' +
        '<a href="https://example.org/" style="color:#00f">good</a></p><script>ran()</script>' +
        '<img src="https://tracker.example/p.png"><img src="data:image/png;base64,iVBORw0KGgo=">' +
        '<p><span style="color:#d00">red</span></p>',
    );
    const json = JSON.stringify(editor.getJSON());
    expect(ran).not.toHaveBeenCalled();
    expect(json).not.toMatch(/javascript|tracker|onclick|onerror|script/i);
    expect(json).toContain('"href":"https://example.org/"');
    expect(json).toContain('data:image/png;base64');
    expect(json).toContain('"color":"red"');
    expect(editor.getText()).toContain('bad');
    // The link lost its colour on the way in: no ink on it.
    const good = documentSchema.nodeFromJSON(editor.getJSON()).textBetween(0, editor.state.doc.content.size);
    expect(good).toContain('good');
  });

  it('opens the insert menu for "/" at the start of a block or after a blank, not in lists or code', () => {
    const { editor } = open();
    const active = () => slashKey.getState(editor.state)?.active ?? false;
    editor.commands.insertContent('/');
    expect(active()).toBe(true);
    editor.commands.insertContent('tab');
    expect(slashKey.getState(editor.state)).toMatchObject({ active: true, query: 'tab', from: 1 });
    editor.commands.insertContent(' ');
    expect(active()).toBe(false);
    editor.commands.insertContent('a/');
    expect(active()).toBe(false);
    editor.chain().setContent('<ul><li><p></p></li></ul>').setTextSelection(3).insertContent('/').run();
    expect(active()).toBe(false);
  });
});
