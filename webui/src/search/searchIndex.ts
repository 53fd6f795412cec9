// The search index: one entry per note with everything a query looks at, built from the
// records of a snapshot. Normalising ten thousand notes is most of the work, so an indexer
// remembers the normalised texts of notes and attachments and the groupings of tags and
// attachments per note, and reuses them for the next snapshot while their sources are the
// same: one edited note costs one note's normalisation.
import type { Attachment, Note, Notebook, NoteTag, Records, Tag } from '../data/records';
import { normalize } from './normalize';

export interface SearchEntry {
  readonly note: Note;
  /** A blank, then the normalised title, text, tag names, attachments' texts and names. */
  readonly haystack: string;
  /** A blank, then the normalised title. */
  readonly title: string;
  /** The note's tag names in lower case. */
  readonly tags: readonly string[];
  /** Its notebook's name in lower case ('' when the notebook is not on this device). */
  readonly notebook: string;
  /** Its notebook is the default one and still has a stock name. */
  readonly stockDefault: boolean;
  /** Its notebook's stack in lower case, '' without one. */
  readonly stack: string;
  /** The MIME types of its attachments, in lower case. */
  readonly mimes: readonly string[];
}

export interface SearchIndex {
  /** Notes not in the trash, in the order of the records. */
  readonly live: readonly SearchEntry[];
  /** Every note, the trash included. */
  readonly all: readonly SearchEntry[];
}

export type IndexSource = Pick<Records, 'notes' | 'notebooks' | 'tags' | 'noteTags' | 'attachments'>;

const STOCK_DEFAULT_NAMES: ReadonlySet<string> = new Set(['inbox', 'входящие']);

export function isStockDefaultName(name: string): boolean {
  return STOCK_DEFAULT_NAMES.has(name.toLowerCase());
}

/** What a note's own texts normalise to, remembered while they stay the same. */
interface NoteText {
  title: string;
  plainText: string;
  /** A blank, then the normalised title. */
  spacedTitle: string;
  /** Normalised title and text joined by a blank (empty parts left out). */
  body: string;
}

interface AttachmentText {
  extractedText: string | null;
  fileName: string | null;
  /** Normalised extracted text and file name joined by a blank. */
  norm: string;
}

interface NoteTags {
  readonly lower: readonly string[];
  /** The normalised names joined by blanks. */
  readonly norm: string;
}

interface NoteFiles {
  readonly mimes: readonly string[];
  readonly norm: string;
}

interface NotebookFacts {
  readonly name: string;
  readonly stockDefault: boolean;
  readonly stack: string;
}

interface Haystack {
  body: string;
  tags: string;
  files: string;
  haystack: string;
}

const NO_TAGS: NoteTags = { lower: [], norm: '' };
const NO_FILES: NoteFiles = { mimes: [], norm: '' };
const NO_NOTEBOOK: NotebookFacts = { name: '', stockDefault: false, stack: '' };

function join(parts: readonly string[]): string {
  let out = '';
  for (const part of parts) {
    if (part === '') continue;
    out = out === '' ? part : `${out} ${part}`;
  }
  return out;
}

/** `build` keyed by the identity of its inputs: the same arrays give the same result. */
function byIdentity<A extends readonly unknown[], R>(build: (...args: A) => R): (...args: A) => R {
  let last: { args: A; result: R } | null = null;
  return (...args: A) => {
    if (last && args.every((a, i) => a === last!.args[i])) return last.result;
    const result = build(...args);
    last = { args, result };
    return result;
  };
}

export interface Indexer {
  (source: IndexSource): SearchIndex;
  /** How many notes and attachments the last build had to normalise afresh. */
  readonly lastBuild: { readonly notes: number; readonly attachments: number };
}

/** An indexer that reuses what it normalised for the previous snapshot. */
export function createIndexer(): Indexer {
  const noteTexts = new Map<string, NoteText>();
  const attachmentTexts = new Map<string, AttachmentText>();
  const haystacks = new Map<string, Haystack>();
  const stats = { notes: 0, attachments: 0 };

  const tagsByNote = byIdentity((tags: readonly Tag[], links: readonly NoteTag[]) => {
    const names = new Map<string, { lower: string; norm: string }>();
    for (const tag of tags) names.set(tag.id, { lower: tag.name.toLowerCase(), norm: normalize(tag.name) });
    const lists = new Map<string, { lower: string; norm: string }[]>();
    for (const link of links) {
      const name = names.get(link.tagId);
      if (!name) continue;
      const list = lists.get(link.noteId);
      if (list) list.push(name);
      else lists.set(link.noteId, [name]);
    }
    const byNote = new Map<string, NoteTags>();
    for (const [noteId, list] of lists) {
      byNote.set(noteId, { lower: list.map((n) => n.lower), norm: join(list.map((n) => n.norm)) });
    }
    return byNote;
  });

  const filesByNote = byIdentity((attachments: readonly Attachment[]) => {
    const lists = new Map<string, { mimes: string[]; norms: string[] }>();
    const present = new Set<string>();
    for (const a of attachments) {
      present.add(a.id);
      let text = attachmentTexts.get(a.id);
      if (!text || text.extractedText !== a.extractedText || text.fileName !== a.fileName) {
        stats.attachments++;
        text = {
          extractedText: a.extractedText,
          fileName: a.fileName,
          norm: join([normalize(a.extractedText ?? ''), normalize(a.fileName ?? '')]),
        };
        attachmentTexts.set(a.id, text);
      }
      const list = lists.get(a.noteId);
      const mime = a.mime.toLowerCase();
      if (list) {
        list.mimes.push(mime);
        list.norms.push(text.norm);
      } else lists.set(a.noteId, { mimes: [mime], norms: [text.norm] });
    }
    for (const id of attachmentTexts.keys()) if (!present.has(id)) attachmentTexts.delete(id);
    const byNote = new Map<string, NoteFiles>();
    for (const [noteId, list] of lists) byNote.set(noteId, { mimes: list.mimes, norm: join(list.norms) });
    return byNote;
  });

  const notebookFacts = byIdentity((notebooks: readonly Notebook[]) => {
    const facts = new Map<string, NotebookFacts>();
    for (const nb of notebooks) {
      facts.set(nb.id, {
        name: nb.name.toLowerCase(),
        stockDefault: nb.isDefault && isStockDefaultName(nb.name),
        stack: nb.stack === null ? '' : nb.stack.toLowerCase(),
      });
    }
    return facts;
  });

  function textOf(note: Note): NoteText {
    const known = noteTexts.get(note.id);
    if (known && known.title === note.title && known.plainText === note.plainText) return known;
    stats.notes++;
    const normTitle = normalize(note.title);
    const text: NoteText = {
      title: note.title,
      plainText: note.plainText,
      spacedTitle: ` ${normTitle}`,
      body: join([normTitle, normalize(note.plainText)]),
    };
    noteTexts.set(note.id, text);
    return text;
  }

  function haystackOf(id: string, body: string, tags: string, files: string): string {
    const known = haystacks.get(id);
    if (known && known.body === body && known.tags === tags && known.files === files) return known.haystack;
    const haystack = ` ${join([body, tags, files])}`;
    haystacks.set(id, { body, tags, files, haystack });
    return haystack;
  }

  const indexer = (source: IndexSource): SearchIndex => {
    stats.notes = 0;
    stats.attachments = 0;
    const tags = tagsByNote(source.tags, source.noteTags);
    const files = filesByNote(source.attachments);
    const notebooks = notebookFacts(source.notebooks);
    const all: SearchEntry[] = new Array(source.notes.length);
    const live: SearchEntry[] = [];
    for (let i = 0; i < source.notes.length; i++) {
      const note = source.notes[i]!;
      const text = textOf(note);
      const noteTags = tags.get(note.id) ?? NO_TAGS;
      const noteFiles = files.get(note.id) ?? NO_FILES;
      const notebook = notebooks.get(note.notebookId) ?? NO_NOTEBOOK;
      const entry: SearchEntry = {
        note,
        haystack: haystackOf(note.id, text.body, noteTags.norm, noteFiles.norm),
        title: text.spacedTitle,
        tags: noteTags.lower,
        notebook: notebook.name,
        stockDefault: notebook.stockDefault,
        stack: notebook.stack,
        mimes: noteFiles.mimes,
      };
      all[i] = entry;
      if (note.trashedAt === null) live.push(entry);
    }
    // Forget notes that are gone, once they are a noticeable share (a sweep costs a pass).
    if (noteTexts.size > all.length + 64 + (all.length >> 3)) {
      const present = new Set(source.notes.map((n) => n.id));
      for (const id of noteTexts.keys()) if (!present.has(id)) noteTexts.delete(id);
      for (const id of haystacks.keys()) if (!present.has(id)) haystacks.delete(id);
    }
    return { live, all };
  };
  return Object.assign(indexer, { lastBuild: stats });
}

/** A one-off index, without memory. */
export function buildIndex(source: IndexSource): SearchIndex {
  return createIndexer()(source);
}
