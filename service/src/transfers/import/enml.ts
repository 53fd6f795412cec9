// A note's ENML (the XHTML of an ENEX note with its own elements) read into the note schema and
// encoded for writing. Pure work on plain data, so that it can run on another thread: it imports
// nothing of the service's state.
import type { DocJson } from '@fernquill/document';
import { attachmentSrc, encodeNote } from '../encode.js';
import { docFromElement, parseHtmlDocument, sanitise, unwrapMediaParagraphs, type HtmlDocument, type HtmlElement } from '../html.js';
import { isInlineImage } from '../mime.js';
import type { EncodedPreparedNote, PreparedAttachment } from '../writer.js';

/** A parsed note with its files already stored: all that its conversion needs. */
export interface ConvertTask {
  id: string;
  title: string;
  enml: string;
  attachments: PreparedAttachment[];
  /** Indices of the attachments no media element of the text places: they go at its end. */
  loose: number[];
  createdAt: string | null;
  updatedAt: string | null;
  tags: string[];
  sourceUrl: string | null;
  author: string | null;
}

/** The note ready to write; throws when its text cannot be read. */
export function convertNote(task: ConvertTask): EncodedPreparedNote {
  const { enml, attachments, loose, ...rest } = task;
  const byHash = new Map<string, PreparedAttachment>();
  attachments.forEach((a, i) => {
    if (!loose.includes(i)) byHash.set(a.blob.md5, a);
  });
  const doc = enmlDoc(enml, byHash);
  // Files attached without a place in the text go at its end.
  for (const i of loose) doc.content!.push(mediaNode(attachments[i]!));
  return { ...rest, attachments, encoded: encodeNote(doc) };
}

function mediaNode(a: PreparedAttachment): DocJson {
  return isInlineImage(a.mime)
    ? { type: 'image', attrs: { src: attachmentSrc(a.id), alt: a.fileName, title: a.id, view: null } }
    : { type: 'attachment', attrs: { id: a.id, name: a.fileName, size: a.blob.size, mime: a.mime } };
}

/** ENML (the note's XHTML with its own elements) to a note document. */
export function enmlDoc(enml: string, media: Map<string, PreparedAttachment>): DocJson {
  // Read as HTML, where only the void elements may close themselves: ENML's own empty elements
  // are spelled out, or the text after them would end up inside.
  const body = enml
    .replace(/^\s*<\?xml[^>]*\?>/, '')
    .replace(/<!DOCTYPE[^>[]*(\[[\s\S]*?\])?\s*>/i, '')
    .replace(/<(en-todo|en-media|en-crypt|div|span|p|a)\b([^>]*?)\s*\/>/gi, '<$1$2></$1>');
  const document = parseHtmlDocument(body);
  sanitise(document);
  for (const el of [...document.getElementsByTagName('en-crypt')]) el.remove();
  for (const el of [...document.getElementsByTagName('en-media')]) {
    const a = media.get((el.getAttribute('hash') ?? '').toLowerCase());
    if (!a) {
      el.remove();
      continue;
    }
    el.replaceWith(mediaElement(document, a));
  }
  todosToTaskLists(document);
  unwrapMediaParagraphs(document);
  dropTrailingBreaks(document);
  const root = document.getElementsByTagName('en-note')[0] ?? document.body;
  return docFromElement(root);
}

function mediaElement(document: HtmlDocument, a: PreparedAttachment): HtmlElement {
  if (isInlineImage(a.mime)) {
    const img = document.createElement('img');
    img.setAttribute('src', attachmentSrc(a.id));
    img.setAttribute('title', a.id);
    img.setAttribute('alt', a.fileName);
    return img;
  }
  const div = document.createElement('div');
  div.setAttribute('data-attachment', '');
  div.setAttribute('data-id', a.id);
  div.setAttribute('data-name', a.fileName);
  div.setAttribute('data-size', String(a.blob.size));
  div.setAttribute('data-mime', a.mime);
  return div;
}

/** A break at the end of a line shows nothing in a page; kept, it would make the line two tall. */
function dropTrailingBreaks(document: HtmlDocument): void {
  for (const br of [...document.getElementsByTagName('br')]) {
    const parent = br.parentElement;
    if (!parent || !BLOCKS.has(parent.tagName) || parent.lastChild !== br) continue;
    const alone = parent.childNodes.length === 1;
    br.remove();
    // An otherwise empty line is an empty paragraph.
    if (alone && parent.tagName === 'DIV') parent.replaceWith(document.createElement('p'));
  }
}

const BLOCKS = new Set(['DIV', 'P', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'TD', 'TH']);

/** Each line that starts with a check box becomes a checklist item; neighbouring items share one list. */
function todosToTaskLists(document: HtmlDocument): void {
  for (const todo of [...document.getElementsByTagName('en-todo')]) {
    if (!todo.isConnected) continue;
    let block: HtmlElement | null = todo.parentElement;
    while (block && !BLOCKS.has(block.tagName) && block.tagName !== 'EN-NOTE') block = block.parentElement;
    const checked = /^true$/i.test(todo.getAttribute('checked') ?? '');
    todo.remove();
    if (!block || block.tagName === 'EN-NOTE' || block.tagName === 'TD' || block.tagName === 'TH') continue;
    const item = document.createElement('li');
    item.setAttribute('data-type', 'taskItem');
    item.setAttribute('data-checked', checked ? 'true' : 'false');
    const div = document.createElement('div');
    const p = document.createElement('p');
    while (block.firstChild) p.appendChild(block.firstChild);
    div.appendChild(p);
    item.appendChild(div);
    if (block.tagName === 'LI') {
      block.replaceWith(item);
      const list = item.parentElement;
      if (list && [...list.children].every((c) => c.getAttribute('data-type') === 'taskItem')) list.setAttribute('data-type', 'taskList');
      continue;
    }
    const prev = block.previousElementSibling;
    if (prev && prev.tagName === 'UL' && prev.getAttribute('data-type') === 'taskList') {
      prev.appendChild(item);
      block.remove();
    } else {
      const list = document.createElement('ul');
      list.setAttribute('data-type', 'taskList');
      list.appendChild(item);
      block.replaceWith(list);
    }
  }
}
