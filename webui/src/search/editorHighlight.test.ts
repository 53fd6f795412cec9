import { describe, expect, it } from 'vitest';
import { EditorState } from '@tiptap/pm/state';
import { documentSchema } from '../editor/schema';
import { searchHighlightKey, searchHighlightPlugin, textBlocksOf } from './editorHighlight';

const doc = {
  type: 'doc',
  content: [
    { type: 'paragraph', content: [{ type: 'text', text: 'Café ' }, { type: 'text', marks: [{ type: 'bold' }], text: 'au lait' }] },
    {
      type: 'paragraph',
      content: [
        { type: 'text', text: 'See ' },
        { type: 'noteLink', attrs: { noteId: 'n1' } },
        { type: 'text', text: ' the cafe' },
      ],
    },
  ],
};

describe('highlighting in the editor', () => {
  it('decorates matches across marks and after atoms without changing the document', () => {
    let state = EditorState.create({ doc: documentSchema.nodeFromJSON(doc), plugins: [searchHighlightPlugin(['cafe au', 'cafe'])] });
    const hits = () => searchHighlightKey.getState(state)!.find().map((d) => state.doc.textBetween(d.from, d.to));
    expect(hits()).toEqual(['Café au', 'cafe']);
    expect(textBlocksOf(state.doc).map((b) => b.text)).toEqual(['Café au lait', 'See \ufffc the cafe']);
    // Typing keeps the highlights in step with the text.
    state = state.apply(state.tr.insertText('Cafe ', 1));
    expect(hits()).toEqual(['Cafe', 'Café au', 'cafe']);
  });
});
