// ENEX: an export of notes as one XML file of any size, read as a stream. Each <note> becomes a
// note of a new notebook named after the file; its resources are decoded to disk as they arrive
// and become attachments. The parser expands no entities other than XML's own, so a file that
// defines its own (a "billion laughs") only gets the notes that use them skipped.
import fs from 'node:fs';
import type { DocJson } from '@fernquill/document';
import { SaxesParser, type SaxesTagPlain } from 'saxes';
import { uuid } from '../../secrets.js';
import { Base64Stream, BlobSink, type StoredBlob } from '../blobs.js';
import { docFromElement, parseHtmlDocument, sanitise, unwrapMediaParagraphs, type HtmlDocument, type HtmlElement } from '../html.js';
import { isInlineImage } from '../mime.js';
import { TransferError } from '../records.js';
import { reasonText } from '../reasons.js';
import { attachmentSrc, type PreparedAttachment, type PreparedNote } from '../writer.js';
import { baseTitle, breathe, type ImportJob } from './job.js';

/** A note's ENML beyond this is not a note anyone wrote by hand: it is skipped. */
const CONTENT_LIMIT = 16 * 1024 * 1024;
const READ_CHUNK = 256 * 1024;
/**
 * Notes are written in transactions of about this much work each: every commit costs a write of
 * the pages it touched, while the event loop serves nobody during one.
 */
const COMMIT_BUDGET_MS = 50;
/** Read on until this many notes wait, so that a commit carries enough of them to be worth it. */
const NOTES_PER_COMMIT = 64;
/** ...or until this long has passed, so that notes with large files still arrive and progress shows. */
const MAX_WAIT_MS = 1000;

interface ResourceState {
  sink: BlobSink | null;
  decoder: Base64Stream | null;
  declaredHash: string | null;
  mime: string;
  fileName: string;
  width: number | null;
  height: number | null;
  blob?: StoredBlob;
  failed?: boolean;
}

interface NoteState {
  title: string;
  content: string[];
  contentLength: number;
  created: string;
  updated: string;
  tags: string[];
  tag: string;
  sourceUrl: string;
  author: string;
  resources: ResourceState[];
  failed: boolean;
}

/** "20231115T101500Z" as an ISO time; null when it is not one. */
export function enexTime(text: string): string | null {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text.trim());
  if (!m) return null;
  const t = Date.UTC(+m[1]!, +m[2]! - 1, +m[3]!, +m[4]!, +m[5]!, +m[6]!);
  return Number.isNaN(t) ? null : new Date(t).toISOString();
}

/** The parser keeps a text run until the next tag; these are drained between reads so that a long run stays small. */
interface PendingText {
  text: string;
}

export async function importEnex(job: ImportJob): Promise<void> {
  const { writer } = job;
  writer.useNewNotebook(baseTitle(job.fileName));
  const parser = new SaxesParser({ xmlns: false, position: false });
  const pending = parser as unknown as PendingText;
  const path: string[] = [];
  let sawRoot = false;
  let note: NoteState | null = null;
  let resource: ResourceState | null = null;
  const finished: NoteState[] = [];

  const inNote = (...names: string[]) =>
    note !== null && path.length === names.length + 2 && names.every((n, i) => path[i + 2] === n);

  const onText = (text: string): void => {
    if (!note || text === '') return;
    const at = path[path.length - 1];
    if (resource && at === 'data' && path[path.length - 2] === 'resource') {
      resource.decoder?.push(text);
      return;
    }
    if (inNote('content')) {
      note.contentLength += text.length;
      if (note.contentLength > CONTENT_LIMIT) note.failed = true;
      else note.content.push(text);
    } else if (inNote('title')) note.title += text;
    else if (inNote('created')) note.created += text;
    else if (inNote('updated')) note.updated += text;
    else if (inNote('tag')) note.tag += text;
    else if (inNote('note-attributes', 'source-url')) note.sourceUrl += text;
    else if (inNote('note-attributes', 'author')) note.author += text;
    else if (resource && at === 'mime') resource.mime += text;
    else if (resource && at === 'width') resource.width = Number(text) || null;
    else if (resource && at === 'height') resource.height = Number(text) || null;
    else if (resource && at === 'file-name') resource.fileName += text;
  };

  parser.on('text', onText);
  parser.on('cdata', onText);
  parser.on('error', () => {
    if (note) note.failed = true;
  });
  parser.on('opentag', (tag: SaxesTagPlain) => {
    path.push(tag.name);
    if (path.length === 1 && tag.name === 'en-export') sawRoot = true;
    if (path.length === 2 && path[0] === 'en-export' && tag.name === 'note') {
      note = {
        title: '', content: [], contentLength: 0, created: '', updated: '', tags: [], tag: '', sourceUrl: '', author: '',
        resources: [], failed: false,
      };
    } else if (note && path.length === 3 && tag.name === 'resource') {
      resource = { sink: null, decoder: null, declaredHash: null, mime: '', fileName: '', width: null, height: null };
      note.resources.push(resource);
    } else if (resource && tag.name === 'data' && path[path.length - 2] === 'resource') {
      const sink = new BlobSink(job.app.blobsDir);
      resource.sink = sink;
      resource.decoder = new Base64Stream((chunk) => sink.write(chunk));
      const hash = tag.attributes.hash;
      resource.declaredHash = typeof hash === 'string' && /^[0-9a-f]{32}$/i.test(hash) ? hash.toLowerCase() : null;
    }
  });
  parser.on('closetag', (tag: SaxesTagPlain) => {
    if (note && inNote('tag')) {
      note.tags.push(note.tag.trim());
      note.tag = '';
    }
    if (resource && tag.name === 'data' && path[path.length - 2] === 'resource' && resource.sink) {
      resource.decoder!.end();
      resource.blob = resource.sink.commit();
      resource.sink = null;
    }
    if (resource && tag.name === 'resource' && path.length === 3) resource = null;
    if (note && tag.name === 'note' && path.length === 2) {
      finished.push(note);
      note = null;
    }
    path.pop();
  });

  const input = fs.createReadStream(job.file, { encoding: 'utf8', highWaterMark: READ_CHUNK });
  let read = 0;
  let lastWrite = performance.now();
  try {
    for await (const chunk of input as AsyncIterable<string>) {
      read += Buffer.byteLength(chunk);
      parser.write(chunk);
      // A resource's base64 or a note's content may be far longer than one read.
      const current = note as NoteState | null;
      const at = path[path.length - 1];
      if (current && (at === 'data' || at === 'content') && pending.text !== '') {
        const text = pending.text;
        pending.text = '';
        onText(text);
      }
      if (finished.length >= NOTES_PER_COMMIT || performance.now() - lastWrite > MAX_WAIT_MS) {
        await writeFinished(job, finished);
        job.progress((read / Math.max(1, job.size)) * 100);
        lastWrite = performance.now();
      }
    }
    parser.close();
  } catch {
    // A file cut short: what was read whole is kept, the note it broke off in is skipped.
  } finally {
    input.destroy();
  }
  const broken = note as NoteState | null;
  if (broken) {
    abandon(job, broken);
    writer.skip(broken.title.trim() || baseTitle(job.fileName), 'parse_failed');
  }
  await writeFinished(job, finished);
  if (!sawRoot) throw new TransferError('unsupported_format');
}

/** Writes the waiting notes, in order, a transaction's budget at a time, and empties the list. */
async function writeFinished(job: ImportJob, finished: NoteState[]): Promise<void> {
  let next = 0;
  while (next < finished.length) {
    const started = performance.now();
    job.writer.group(() => {
      do buildNote(job, finished[next++]!);
      while (next < finished.length && performance.now() - started < COMMIT_BUDGET_MS);
    });
    await breathe();
  }
  finished.length = 0;
}

/** Frees what an unfinished note had decoded. */
function abandon(job: ImportJob, n: NoteState): void {
  for (const r of n.resources) {
    if (r.sink) r.sink.discard();
    if (r.blob) forgetBlob(job, r.blob);
  }
}

function forgetBlob(job: ImportJob, blob: StoredBlob): void {
  if (job.app.store.where('attachments', 'sha256', blob.sha256).length === 0) fs.rmSync(`${job.app.blobsDir}/${blob.sha256}`, { force: true });
}

function buildNote(job: ImportJob, n: NoteState): void {
  const title = n.title.replace(/\s+/g, ' ').trim() || 'Untitled';
  if (n.failed) {
    abandon(job, n);
    job.writer.skip(title, 'parse_failed');
    return;
  }
  const enml = n.content.join('');
  const referenced = new Set<string>();
  for (const m of enml.matchAll(/<en-media\b[^>]*?\bhash\s*=\s*["']([0-9a-fA-F]{32})["']/g)) referenced.add(m[1]!.toLowerCase());
  const byHash = new Map<string, PreparedAttachment>();
  const attachments: PreparedAttachment[] = [];
  const loose: PreparedAttachment[] = [];
  const resources = n.resources.filter((r) => r.blob !== undefined);
  const dangling = [...referenced].filter((h) => !resources.some((r) => r.blob!.md5 === h));
  for (const r of resources) {
    const blob = r.blob!;
    const mime = r.mime.trim().toLowerCase() || 'application/octet-stream';
    const fileName = r.fileName.trim() || `${title}.${mime.split('/')[1] ?? 'bin'}`;
    // Data that matches neither its own stated hash nor any reference while a reference went
    // unmatched is taken to be damaged in transit.
    if ((r.declaredHash !== null && r.declaredHash !== blob.md5) || (!referenced.has(blob.md5) && dangling.length > 0)) {
      forgetBlob(job, blob);
      job.writer.skip(`${title}: ${fileName}`, reasonText('resource_hash', job.lang));
      continue;
    }
    const prepared: PreparedAttachment = { id: uuid(), blob, mime, fileName, width: r.width, height: r.height };
    attachments.push(prepared);
    if (referenced.has(blob.md5)) byHash.set(blob.md5, prepared);
    else loose.push(prepared);
  }
  let doc: DocJson;
  try {
    doc = enmlDoc(enml, byHash);
  } catch {
    for (const a of attachments) forgetBlob(job, a.blob);
    job.writer.skip(title, 'parse_failed');
    return;
  }
  // Files attached without a place in the text go at its end.
  for (const a of loose) doc.content!.push(mediaNode(a));
  const note: PreparedNote = {
    id: uuid(), title, doc, createdAt: enexTime(n.created), updatedAt: enexTime(n.updated) ?? enexTime(n.created),
    tags: n.tags, attachments, sourceUrl: n.sourceUrl.trim() || null, author: n.author.trim() || null,
  };
  job.writer.addNote(note);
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
