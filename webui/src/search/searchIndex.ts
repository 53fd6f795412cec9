// The search index: one entry per note with everything a query looks at, built from the
// records of a snapshot. Normalising ten thousand notes is most of the work, so an indexer
// remembers the normalised texts of notes and attachments and the groupings of tags and
// attachments per note, and reuses them for the next snapshot while their sources are the
// same: one edited note costs one note's normalisation.
import type { Attachment, Note, Notebook, NoteTag, Records, Tag } from '../data/records';
import { normalize, normalizeJoined } from './normalize';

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

/** What a note's texts normalise to, remembered while they stay the same. */
interface NoteState {
  title: string;
  plainText: string;
  /** A blank, the normalised title, a blank, the normalised text (as one flat string). */
  body: string;
  /** A blank, then the normalised title. */
  spacedTitle: string;
  /** The normalised tag names and attachment texts the haystack was made with. */
  tags: string;
  files: string;
  haystack: string;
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

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

/**
 * `next`, or `previous` when it holds the same: groupings are rebuilt whenever their table's
 * records are (which a change of the notes alone can cause), and an unchanged grouping must
 * stay the same object for the next build to take its shortcut.
 */
function keepIfSame<V>(
  previous: ReadonlyMap<string, V> | null,
  next: Map<string, V>,
  same: (a: V, b: V) => boolean,
): ReadonlyMap<string, V> {
  if (!previous || previous.size !== next.size) return next;
  for (const [key, value] of next) {
    const before = previous.get(key);
    if (before === undefined || !same(before, value)) return next;
  }
  return previous;
}

const sameTags = (a: NoteTags, b: NoteTags) => a.norm === b.norm && sameList(a.lower, b.lower);
const sameFiles = (a: NoteFiles, b: NoteFiles) => a.norm === b.norm && sameList(a.mimes, b.mimes);
const sameNotebook = (a: NotebookFacts, b: NotebookFacts) =>
  a.name === b.name && a.stockDefault === b.stockDefault && a.stack === b.stack;

export interface Indexer {
  (source: IndexSource): SearchIndex;
  /** How many notes and attachments the last build had to normalise afresh. */
  readonly lastBuild: { readonly notes: number; readonly attachments: number };
}

/** An indexer that reuses what it normalised for the previous snapshot. */
export function createIndexer(): Indexer {
  const noteStates = new Map<string, NoteState>();
  const attachmentTexts = new Map<string, AttachmentText>();
  const stats = { notes: 0, attachments: 0 };

  let lastTags: ReadonlyMap<string, NoteTags> | null = null;
  let lastFiles: ReadonlyMap<string, NoteFiles> | null = null;
  let lastNotebooks: ReadonlyMap<string, NotebookFacts> | null = null;

  const tagsByNote = byIdentity((tags: readonly Tag[], links: readonly NoteTag[]): ReadonlyMap<string, NoteTags> => {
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
    return (lastTags = keepIfSame(lastTags, byNote, sameTags));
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
    return (lastFiles = keepIfSame(lastFiles, byNote, sameFiles));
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
    return (lastNotebooks = keepIfSame(lastNotebooks, facts, sameNotebook));
  });

  function stateOf(note: Note, tags: string, files: string): NoteState {
    let state = noteStates.get(note.id);
    if (!state || state.title !== note.title || state.plainText !== note.plainText) {
      stats.notes++;
      const { text, ends } = normalizeJoined([note.title, note.plainText]);
      state = {
        title: note.title,
        plainText: note.plainText,
        body: text,
        spacedTitle: text.slice(0, ends[0]),
        tags: '',
        files: '',
        haystack: text,
      };
      noteStates.set(note.id, state);
    } else if (state.tags === tags && state.files === files) {
      return state;
    }
    state.tags = tags;
    state.files = files;
    state.haystack = tags === '' && files === '' ? state.body : `${state.body} ${join([tags, files])}`;
    return state;
  }

  // The previous build, for the common next snapshot: the same notes in the same order, one of
  // them edited. While tags, attachments and notebooks are unchanged, a note that is the same
  // object as the one at its place last time keeps its entry, and one whose id, notebook and
  // texts are those at its place takes its previous entry's facts without any lookup.
  let previous: {
    tags: ReadonlyMap<string, NoteTags>;
    files: ReadonlyMap<string, NoteFiles>;
    notebooks: ReadonlyMap<string, NotebookFacts>;
    entries: readonly SearchEntry[];
    states: readonly NoteState[];
  } | null = null;

  const indexer = (source: IndexSource): SearchIndex => {
    stats.notes = 0;
    stats.attachments = 0;
    const tags = tagsByNote(source.tags, source.noteTags);
    const files = filesByNote(source.attachments);
    const notebooks = notebookFacts(source.notebooks);
    const notes = source.notes;
    const all: SearchEntry[] = new Array(notes.length);
    const states: NoteState[] = new Array(notes.length);
    const live: SearchEntry[] = [];
    const before =
      previous && previous.tags === tags && previous.files === files && previous.notebooks === notebooks
        ? previous
        : null;
    for (let i = 0; i < notes.length; i++) {
      const note = notes[i]!;
      let entry: SearchEntry | undefined;
      const old = before?.entries[i];
      if (old && old.note === note) {
        // The records keep an unchanged note's object: nothing of its entry can differ.
        entry = old;
        states[i] = before!.states[i]!;
      } else if (old && old.note.id === note.id && old.note.notebookId === note.notebookId) {
        const state = before!.states[i]!;
        if (state.title === note.title && state.plainText === note.plainText) {
          // Spelled out: a spread of ten thousand entries costs more than the comparisons.
          entry = {
            note,
            haystack: old.haystack,
            title: old.title,
            tags: old.tags,
            notebook: old.notebook,
            stockDefault: old.stockDefault,
            stack: old.stack,
            mimes: old.mimes,
          };
          states[i] = state;
        }
      }
      if (!entry) {
        const noteTags = tags.get(note.id) ?? NO_TAGS;
        const noteFiles = files.get(note.id) ?? NO_FILES;
        const notebook = notebooks.get(note.notebookId) ?? NO_NOTEBOOK;
        const state = (states[i] = stateOf(note, noteTags.norm, noteFiles.norm));
        entry = {
          note,
          haystack: state.haystack,
          title: state.spacedTitle,
          tags: noteTags.lower,
          notebook: notebook.name,
          stockDefault: notebook.stockDefault,
          stack: notebook.stack,
          mimes: noteFiles.mimes,
        };
      }
      all[i] = entry;
      if (note.trashedAt === null) live.push(entry);
    }
    previous = { tags, files, notebooks, entries: all, states };
    // Forget notes that are gone, once they are a noticeable share (a sweep costs a pass).
    if (noteStates.size > all.length + 64 + (all.length >> 3)) {
      const present = new Set(notes.map((n) => n.id));
      for (const id of noteStates.keys()) if (!present.has(id)) noteStates.delete(id);
    }
    return { live, all };
  };
  return Object.assign(indexer, { lastBuild: stats });
}

/** A one-off index, without memory. */
export function buildIndex(source: IndexSource): SearchIndex {
  return createIndexer()(source);
}
