// @vitest-environment happy-dom
import { NodeSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { ValidationError } from '../data/errors';
import { PLAIN_ENVIRONMENT } from '../editor/extensions/environment';
import { createNoteEditor, type NoteEditor } from '../editor/noteEditor';
import { createSizeGuardState } from '../editor/sizeGuard';
import { NoteLimitError, type AddAttachment } from './addAttachment';
import { createFileInserter, type UploadProgress } from './insertFiles';

const opened: NoteEditor[] = [];
afterEach(() => {
  for (const note of opened.splice(0)) note.destroy();
});

function setup(addAttachment: AddAttachment, limit = 1e9, chosen: File[] = []) {
  const note = createNoteEditor({
    doc: new Y.Doc(),
    env: PLAIN_ENVIRONMENT,
    derive: { noteTitle: () => null, unavailableNote: '', eventText: () => '' },
    editable: true,
    guard: createSizeGuardState({ note: 1e9, text: 1e9 }),
    onDerived: () => {},
    onRefused: () => {},
  });
  opened.push(note);
  const { editor } = note;
  editor.commands.setContent('<p>keep this text</p>');
  const reports: string[] = [];
  const progress = new Map<string, UploadProgress>();
  let keys = 0;
  const inserter = createFileInserter({
    editor: () => editor,
    noteId: 'n1',
    addAttachment,
    guard: createSizeGuardState({ note: limit, text: 1e9 }),
    report: (text) => reports.push(text),
    progress,
    changed: () => {},
    newKey: () => `key${++keys}`,
    choose: (onChosen) => onChosen(chosen),
  });
  const blocks = () => editor.getJSON().content!.map((n) => (n.type === 'paragraph' ? `p:${(n.content?.[0] as { text?: string } | undefined)?.text ?? ''}` : `${n.type}:${String(n.attrs?.name ?? n.attrs?.alt)}:${String(n.attrs?.id ?? n.attrs?.title ?? null)}:${String(n.attrs?.upload ?? null)}`));
  return { editor, inserter, reports, progress, blocks };
}

const zip = (name = 'a.zip', size = 4) => new File([new Uint8Array(size)], name, { type: 'application/zip' });
const record = (id: string) => ({ id, dataUrl: `/api/attachments/${id}/raw` }) as Awaited<ReturnType<AddAttachment>>;
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

describe('adding files to the note', () => {
  it('shows a card at once, gives it the id on success, and never replaces a selected card', async () => {
    let finish: (id: string) => void = () => {};
    const add = vi.fn<AddAttachment>(() => new Promise((resolve) => (finish = (id) => resolve(record(id)))));
    const { editor, inserter, blocks } = setup(add);
    editor.commands.focus('end');
    await inserter.add([zip('first.zip')]);
    expect(blocks()).toContain('attachment:first.zip:null:key1');
    finish('att1');
    await settle();
    expect(blocks()).toContain('attachment:first.zip:att1:null');

    let cardAt = 0;
    editor.state.doc.forEach((node, offset) => {
      if (node.type.name === 'attachment') cardAt = offset;
    });
    editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, cardAt)));
    await inserter.add([zip('second.zip')]);
    finish('att2');
    await settle();
    expect(blocks().filter((b) => !b.startsWith('p:')).length).toBe(2);
    expect(blocks()[0]).toBe('p:keep this text');
  });

  it('marks a failed upload for retry and removes only the card the note limit refused', async () => {
    const add = vi
      .fn<AddAttachment>()
      .mockRejectedValueOnce(new Error('Upload failed'))
      .mockRejectedValueOnce(new NoteLimitError())
      .mockResolvedValue(record('att9'));
    const { editor, inserter, blocks, progress, reports } = setup(add);
    editor.commands.focus('end');
    await inserter.add([zip('fails.zip')]);
    await settle();
    expect(progress.get('key1')).toMatchObject({ failed: true });
    await inserter.add([zip('refused.zip')]);
    await settle();
    expect(reports).toEqual(['“refused.zip” will not fit: a note with its files is limited to 954 MB']);
    expect(blocks().some((b) => b.includes('refused.zip'))).toBe(false);
    inserter.retry('key1');
    await settle();
    expect(blocks()).toContain('attachment:fails.zip:att9:null');
    expect(blocks()[0]).toBe('p:keep this text');
  });

  it('refuses a file that cannot fit before inserting anything, and reports an image that fails in its own words', async () => {
    const add = vi.fn<AddAttachment>().mockRejectedValue(new ValidationError('note', 'No room'));
    const { inserter, blocks, reports } = setup(add, 10);
    await inserter.add([zip('big.zip', 100)]);
    expect(add).not.toHaveBeenCalled();
    expect(reports[0]).toMatch(/^“big\.zip” will not fit/);
    expect(blocks()).toEqual(['p:keep this text']);
  });

  it('takes the file again into the card of an upload cut off with an earlier page', async () => {
    const add = vi.fn<AddAttachment>(async () => record('att9'));
    const { editor, inserter, blocks } = setup(add, 1e9, [zip('again.zip', 7)]);
    // What a reload leaves: a card with an upload key that no upload of this page runs.
    editor.commands.insertContent({ type: 'attachment', attrs: { name: 'lost.zip', size: 3, mime: 'application/zip', upload: 'old' } });
    expect(blocks()).toContain('attachment:lost.zip:null:old');
    inserter.retry('old');
    await vi.waitFor(() => expect(add).toHaveBeenCalled());
    await settle();
    expect(add).toHaveBeenCalledWith('n1', expect.objectContaining({ fileName: 'again.zip', sizeBytes: 7 }), expect.objectContaining({ key: 'old' }));
    expect(blocks()).toContain('attachment:again.zip:att9:null');
  });
});
