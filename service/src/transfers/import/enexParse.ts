// The streaming read of an ENEX file: XML parsed as it arrives, each resource decoded to disk
// and hashed on the way, each finished note handed on as plain data (its text still ENML) in file
// order. Touches no database, so that it can run on a thread of its own.
import fs from 'node:fs';
import { SaxesParser, type SaxesTagPlain } from 'saxes';
import type { Lang } from '../../i18n.js';
import { uuid } from '../../secrets.js';
import { Base64Stream, BlobSink, type StoredBlob } from '../blobs.js';
import type { SkippedItem } from '../records.js';
import { reasonText } from '../reasons.js';
import type { PreparedAttachment } from '../writer.js';
import type { ConvertTask } from './enml.js';
import { baseTitle } from './job.js';

/** A note's ENML beyond this is not a note anyone wrote by hand: it is skipped. */
const CONTENT_LIMIT = 16 * 1024 * 1024;
const READ_CHUNK = 256 * 1024;

/** One note of the file, in file order. */
export interface ParsedItem {
  /** What of it was left out, in order, before the note itself. */
  skips: SkippedItem[];
  /** Blob files (SHA-256) stored for it that it does not keep: removed after the import unless some note has them. */
  forget: string[];
  /** Null when the note itself is left out (its reason is the last of `skips`). */
  task: ConvertTask | null;
  /** Characters of ENML it carries: what it costs to keep waiting. */
  chars: number;
}

export interface ParseSink {
  item(item: ParsedItem): void;
  /** Bytes of the file read so far. */
  read(bytes: number): void;
  /** Waits while too many notes are on their way (null: go on). */
  room(): Promise<void> | null;
}

export interface ParseInput {
  file: string;
  blobsDir: string;
  fileName: string;
  lang: Lang;
  /** Beginning of the names of temporary files, so that whoever stops the parse can find its leftovers. */
  tmpPrefix?: string;
  /** Called with each note's title before it is handed on (test hook). */
  onNote?: (title: string) => void;
}

interface ResourceState {
  sink: BlobSink | null;
  decoder: Base64Stream | null;
  declaredHash: string | null;
  mime: string;
  fileName: string;
  width: number | null;
  height: number | null;
  blob?: StoredBlob;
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

/** Reads the whole file into `sink`; says whether it was an ENEX export at all. */
export async function parseEnex(input: ParseInput, sink: ParseSink): Promise<{ sawRoot: boolean }> {
  const parser = new SaxesParser({ xmlns: false, position: false });
  const pending = parser as unknown as PendingText;
  const path: string[] = [];
  let sawRoot = false;
  let note: NoteState | null = null;
  let resource: ResourceState | null = null;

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

  const finish = (n: NoteState): void => {
    const item = prepare(n, input.lang);
    input.onNote?.(item.task?.title ?? n.title);
    sink.item(item);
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
      const blobs = new BlobSink(input.blobsDir, input.tmpPrefix);
      resource.sink = blobs;
      resource.decoder = new Base64Stream((chunk) => blobs.write(chunk));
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
      const done = note;
      note = null;
      finish(done);
    }
    path.pop();
  });

  const stream = fs.createReadStream(input.file, { encoding: 'utf8', highWaterMark: READ_CHUNK });
  let read = 0;
  try {
    for await (const chunk of stream as AsyncIterable<string>) {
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
      sink.read(read);
      const wait = sink.room();
      if (wait) await wait;
    }
    parser.close();
  } catch {
    // A file cut short: what was read whole is kept, the note it broke off in is skipped.
  } finally {
    stream.destroy();
  }
  const broken = note as NoteState | null;
  if (broken) {
    broken.failed = true;
    const item = prepare(broken, input.lang);
    item.skips[item.skips.length - 1]!.title = broken.title.trim() || baseTitle(input.fileName);
    sink.item(item);
  }
  return { sawRoot };
}

/** Frees what a note left out had decoded; gives the stored files to forget. */
function abandon(n: NoteState): string[] {
  const forget: string[] = [];
  for (const r of n.resources) {
    if (r.sink) r.sink.discard();
    if (r.blob) forget.push(r.blob.sha256);
  }
  return forget;
}

/** A finished note's checks that need no conversion: what it keeps and what it leaves out. */
function prepare(n: NoteState, lang: Lang): ParsedItem {
  const title = n.title.replace(/\s+/g, ' ').trim() || 'Untitled';
  if (n.failed) return { skips: [{ title, reason: 'parse_failed' }], forget: abandon(n), task: null, chars: 0 };
  const enml = n.content.join('');
  const referenced = new Set<string>();
  for (const m of enml.matchAll(/<en-media\b[^>]*?\bhash\s*=\s*["']([0-9a-fA-F]{32})["']/g)) referenced.add(m[1]!.toLowerCase());
  const skips: SkippedItem[] = [];
  const forget: string[] = [];
  const attachments: PreparedAttachment[] = [];
  const loose: number[] = [];
  const resources = n.resources.filter((r) => r.blob !== undefined);
  const dangling = [...referenced].filter((h) => !resources.some((r) => r.blob!.md5 === h));
  for (const r of resources) {
    const blob = r.blob!;
    const mime = r.mime.trim().toLowerCase() || 'application/octet-stream';
    const fileName = r.fileName.trim() || `${title}.${mime.split('/')[1] ?? 'bin'}`;
    // Data that matches neither its own stated hash nor any reference while a reference went
    // unmatched is taken to be damaged in transit.
    if ((r.declaredHash !== null && r.declaredHash !== blob.md5) || (!referenced.has(blob.md5) && dangling.length > 0)) {
      forget.push(blob.sha256);
      skips.push({ title: `${title}: ${fileName}`, reason: reasonText('resource_hash', lang) });
      continue;
    }
    if (!referenced.has(blob.md5)) loose.push(attachments.length);
    attachments.push({ id: uuid(), blob, mime, fileName, width: r.width, height: r.height });
  }
  const task: ConvertTask = {
    id: uuid(), title, enml, attachments, loose, createdAt: enexTime(n.created), updatedAt: enexTime(n.updated) ?? enexTime(n.created),
    tags: n.tags, sourceUrl: n.sourceUrl.trim() || null, author: n.author.trim() || null,
  };
  return { skips, forget, task, chars: enml.length };
}
