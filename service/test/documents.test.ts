import { describe, expect, it } from 'vitest';
import type { DocJson } from '@fernquill/document';
import * as Y from 'yjs';
import { DOCUMENT_FRAGMENT, documentJsonFromUpdates, documentUpdateFromJson, encodeDocument } from '../src/documents.js';

const p = (...content: DocJson[]): DocJson => ({ type: 'paragraph', ...(content.length ? { content } : {}) });
const text = (value: string, ...marks: DocJson['marks'] & object): DocJson => ({ type: 'text', text: value, ...(marks.length ? { marks } : {}) });

// Every kind of node and mark, marks in schema order, attributes away from their defaults.
const everything: DocJson = {
  type: 'doc',
  content: [
    { type: 'heading', attrs: { level: 2 }, content: [text('Plan')] },
    p(
      text('bold ', { type: 'bold' }),
      text('link', { type: 'link', attrs: { href: 'https://example.org/' } }, { type: 'italic' }),
      text(' red', { type: 'highlight' }, { type: 'ink', attrs: { color: 'red' } }),
      { type: 'hardBreak' },
      { type: 'noteLink', attrs: { noteId: 'n-1' } },
      { type: 'eventDate', attrs: { id: 'at1', start: '2026-03-04T09:30', end: null, tz: 'Europe/Berlin', repeat: null } },
    ),
    {
      type: 'taskList',
      content: [
        {
          type: 'taskItem',
          attrs: { checked: true },
          content: [p(text('done')), { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [p(text('nested'))] }] }],
        },
      ],
    },
    { type: 'orderedList', attrs: { start: 3 }, content: [{ type: 'listItem', content: [p(text('three'))] }] },
    { type: 'bulletList', content: [{ type: 'listItem', content: [p(text('dot', { type: 'code' }))] }] },
    { type: 'codeBlock', attrs: { language: 'ts' }, content: [text('const a = 1;\n')] },
    { type: 'blockquote', content: [p(text('quoted', { type: 'underline' }, { type: 'strike' }))] },
    { type: 'horizontalRule' },
    {
      type: 'table',
      content: [
        { type: 'tableRow', content: [{ type: 'tableHeader', attrs: { colspan: 1, rowspan: 1, colwidth: [120] }, content: [p(text('H'))] }] },
        { type: 'tableRow', content: [{ type: 'tableCell', attrs: { colspan: 1, rowspan: 1, colwidth: null }, content: [p()] }] },
      ],
    },
    { type: 'image', attrs: { src: '/api/attachments/a-1/raw', alt: 'cat', title: 'a-1', view: 'thumb' } },
    { type: 'attachment', attrs: { id: 'a-2', name: 'report.pdf', size: 1234, mime: 'application/pdf', upload: null, view: null } },
  ],
};

describe('documents', () => {
  it('reads back through the Yjs fragment exactly the document it was given', () => {
    const update = documentUpdateFromJson(everything);
    // Another process reads it from the bytes alone.
    const json = documentJsonFromUpdates([new Uint8Array(update)]);
    expect(json).toEqual(everything);
  });

  it.each([
    ['every kind of node', everything],
    // Attributes left out come back with their defaults.
    ['a sparse document', { type: 'doc', content: [{ type: 'image', attrs: { src: '/x' } }, p(text('a')), { type: 'orderedList', content: [{ type: 'listItem', content: [p()] }] }] }],
  ] as [string, DocJson][])('encodes %s as the update and the document a replay of it reads', (_, json) => {
    const { update, stored } = encodeDocument(json);
    expect(stored).toEqual(documentJsonFromUpdates([new Uint8Array(update)]));
    expect(documentJsonFromUpdates([update])).toEqual(documentJsonFromUpdates([documentUpdateFromJson(json)]));
  });

  it('stores one element per node under fragment "default", named after the node kind', () => {
    const doc = new Y.Doc();
    Y.applyUpdate(doc, documentUpdateFromJson(everything));
    const fragment = doc.getXmlFragment(DOCUMENT_FRAGMENT);
    const names = fragment.toArray().map((child) => (child instanceof Y.XmlElement ? child.nodeName : 'text'));
    expect(names).toEqual(everything.content!.map((n) => n.type));
    const heading = fragment.get(0) as Y.XmlElement;
    expect(heading.getAttribute('level')).toBe(2);
  });

  it('merges updates of two devices into one document', () => {
    const base = documentUpdateFromJson({ type: 'doc', content: [p(text('start'))] });
    const a = new Y.Doc();
    const b = new Y.Doc();
    Y.applyUpdate(a, base);
    Y.applyUpdate(b, base);
    const insert = (doc: Y.Doc, at: number, value: string) => {
      const paragraph = doc.getXmlFragment(DOCUMENT_FRAGMENT).get(0) as Y.XmlElement;
      (paragraph.get(0) as Y.XmlText).insert(at, value);
    };
    insert(a, 0, 'A ');
    insert(b, 5, ' B');
    const json = documentJsonFromUpdates([base, Y.encodeStateAsUpdate(a), Y.encodeStateAsUpdate(b)]);
    expect(json).toEqual({ type: 'doc', content: [p(text('A start B'))] });
  });
});
