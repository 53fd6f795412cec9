// Records: the plain objects screens read, built from the raw row lists in one pass.
// Every conversion and default lives here so that rows from other devices or the service
// (nulls, strings for numbers, missing columns) never reach a screen unconverted.
import { translate } from '../i18n/texts';
import type { Language } from '../i18n/language';
import { parseEvents, type NoteEvent } from './events';
import type { NoteRow, RawTables, RawValue } from './rows';

export interface SessionUser {
  id: string;
  email: string;
  name?: string | null;
}

export interface Profile {
  id: string;
  email: string;
  displayName: string;
  timezone: string;
}

export interface Notebook {
  id: string;
  name: string;
  stack: string | null;
  isDefault: boolean;
  createdAt: string;
  updatedAt: string;
  ownerId: string;
}

export interface Note {
  id: string;
  notebookId: string;
  ownerId: string;
  title: string;
  snippet: string;
  plainText: string;
  wordCount: number;
  charCount: number;
  contentBytes: number;
  hasTodoOpen: boolean;
  hasTodoDone: boolean;
  thumbnailAttachmentId: string | null;
  source: string;
  sourceUrl: string | null;
  isTemplate: boolean;
  pinnedAt: string | null;
  createdAt: string;
  updatedAt: string;
  updatedBy: string | null;
  trashedAt: string | null;
  events: NoteEvent[];
}

export interface Tag {
  id: string;
  name: string;
  parentId: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface NoteTag {
  id: string;
  noteId: string;
  tagId: string;
}

export type AttachmentStatus = 'pending' | 'failed' | 'ready' | (string & {});

export interface Attachment {
  id: string;
  noteId: string;
  sha256: string;
  mime: string;
  sizeBytes: number;
  fileName: string | null;
  width: number | null;
  height: number | null;
  isInline: boolean;
  status: AttachmentStatus;
  extractedText: string | null;
  dataUrl: string;
  createdAt: string;
}

export type ShareRole = 'view' | 'edit' | 'full' | (string & {});
export type ShareStatus = 'pending' | 'accepted' | (string & {});

export interface Share {
  id: string;
  targetType: 'notebook' | 'note';
  targetId: string;
  ownerId: string;
  recipientId: string | null;
  recipientEmail: string;
  role: ShareRole;
  status: ShareStatus;
}

export interface SavedSearch {
  id: string;
  name: string;
  query: string;
  createdAt: string;
}

export type ShortcutTarget =
  | { kind: 'note'; id: string }
  | { kind: 'notebook'; id: string }
  | { kind: 'tag'; id: string }
  | { kind: 'search'; id: string }
  | { kind: 'stack'; name: string };

export interface Shortcut {
  id: string;
  target: ShortcutTarget;
  position: number;
}

export interface Reminder {
  id: string;
  noteId: string;
  eventId: string;
  offsetMin: number;
  ackedUntil: string | null;
}

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };
export type Preferences = Readonly<Record<string, JsonValue>>;

export interface Usage {
  notes: number;
  notesTrashed: number;
  notebooks: number;
  tags: number;
  attachments: number;
  storageBytes: number;
}

export interface Records {
  profile: Profile;
  notebooks: Notebook[];
  notes: Note[];
  tags: Tag[];
  noteTags: NoteTag[];
  attachments: Attachment[];
  shares: Share[];
  savedSearches: SavedSearch[];
  shortcuts: Shortcut[];
  preferences: Preferences;
  reminders: Reminder[];
  usage: Usage;
}

// --- conversions -------------------------------------------------------------------------

/** The value as a string; absent values become the empty string. */
export function text(v: RawValue): string {
  return v === null || v === undefined ? '' : String(v);
}

export function textOrNull(v: RawValue): string | null {
  return v === null || v === undefined ? null : String(v);
}

export function num(v: RawValue, fallback: number): number {
  if (v === null || v === undefined || v === '') return fallback;
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

export function numOrNull(v: RawValue): number | null {
  if (v === null || v === undefined || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

export function flag(v: RawValue): boolean {
  return v === 1 || v === true || v === '1' || v === 1n;
}

function isSet(v: RawValue): boolean {
  return v !== null && v !== undefined && v !== '';
}

/** Rows without an owner belong to the signed-in user. */
function ownerOf(v: RawValue, userId: string): string {
  return isSet(v) ? String(v) : userId;
}

const DEFAULT_NAMES = new Set(['inbox', 'входящие']);

/** The default notebook's shown name follows the language when it is one of the default names. */
export function defaultNotebookName(name: string, language: Language): string {
  if (!DEFAULT_NAMES.has(name.toLowerCase())) return name;
  return translate(language, 'notebook.defaultName');
}

function shortcutTarget(row: RawTables['shortcuts'][number]): ShortcutTarget | null {
  if (isSet(row.note_id)) return { kind: 'note', id: String(row.note_id) };
  if (isSet(row.notebook_id)) return { kind: 'notebook', id: String(row.notebook_id) };
  if (isSet(row.tag_id)) return { kind: 'tag', id: String(row.tag_id) };
  if (isSet(row.saved_search_id)) return { kind: 'search', id: String(row.saved_search_id) };
  if (isSet(row.stack)) return { kind: 'stack', name: String(row.stack) };
  return null;
}

export function sameShortcutTarget(a: ShortcutTarget, b: ShortcutTarget): boolean {
  if (a.kind === 'stack' || b.kind === 'stack') {
    return a.kind === 'stack' && b.kind === 'stack' && a.name === b.name;
  }
  return a.kind === b.kind && a.id === b.id;
}

function parsePreferences(rows: RawTables['preferences']): Preferences {
  const entries: [string, JsonValue][] = [];
  for (const row of rows) {
    if (!isSet(row.key) || typeof row.value !== 'string') continue;
    try {
      entries.push([String(row.key), JSON.parse(row.value) as JsonValue]);
    } catch {
      // A value that is not JSON is skipped.
    }
  }
  // fromEntries defines own properties, so a key such as "__proto__" stays a plain key.
  return Object.fromEntries(entries);
}

// --- the build ---------------------------------------------------------------------------

export interface BuildContext {
  user: SessionUser;
  language: Language;
}

/** What the note list shows of a note; enough to draw a row before the full notes arrive. */
export type NoteSummary = Pick<Note, 'id' | 'title' | 'snippet' | 'updatedAt'>;

export function buildNoteSummaries(rows: readonly NoteRow[]): NoteSummary[] {
  return rows.map((r) => ({
    id: text(r.id),
    title: text(r.title),
    snippet: text(r.snippet),
    updatedAt: text(r.updated_at),
  }));
}

function buildNotebooks(rows: RawTables['notebooks'], userId: string, language: Language) {
  const notebooks: Notebook[] = new Array(rows.length);
  let own = 0;
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i]!;
    const ownerId = ownerOf(r.owner_id, userId);
    const isDefault = flag(r.is_default) && ownerId === userId;
    const name = text(r.name);
    const createdAt = text(r.created_at);
    if (ownerId === userId) own++;
    notebooks[i] = {
      id: text(r.id),
      name: isDefault ? defaultNotebookName(name, language) : name,
      stack: textOrNull(r.stack),
      isDefault,
      createdAt,
      updatedAt: isSet(r.updated_at) ? String(r.updated_at) : createdAt,
      ownerId,
    };
  }
  return { notebooks, own };
}

function buildNote(r: NoteRow, id: string, ownerId: string, trashedAt: string | null): Note {
  return {
    id,
    notebookId: text(r.notebook_id),
    ownerId,
    title: text(r.title),
    snippet: text(r.snippet),
    plainText: text(r.plain_text),
    wordCount: num(r.word_count, 0),
    charCount: num(r.char_count, 0),
    contentBytes: num(r.content_bytes, 0),
    hasTodoOpen: flag(r.has_todo_open),
    hasTodoDone: flag(r.has_todo_done),
    thumbnailAttachmentId: textOrNull(r.thumbnail_attachment_id),
    source: textOrNull(r.source) ?? 'app',
    sourceUrl: textOrNull(r.source_url),
    isTemplate: flag(r.is_template),
    pinnedAt: textOrNull(r.pinned_at),
    createdAt: text(r.created_at),
    updatedAt: text(r.updated_at),
    updatedBy: textOrNull(r.updated_by),
    trashedAt,
    events: parseEvents(r.events),
  };
}

/** Every column a note is built from holds the same value in both rows. */
function sameNoteRow(a: NoteRow, b: NoteRow): boolean {
  // Spelled out: a loop over column names makes every read a generic keyed one.
  return (
    a.id === b.id &&
    a.updated_at === b.updated_at &&
    a.title === b.title &&
    a.plain_text === b.plain_text &&
    a.snippet === b.snippet &&
    a.owner_id === b.owner_id &&
    a.notebook_id === b.notebook_id &&
    a.word_count === b.word_count &&
    a.char_count === b.char_count &&
    a.content_bytes === b.content_bytes &&
    a.has_todo_open === b.has_todo_open &&
    a.has_todo_done === b.has_todo_done &&
    a.thumbnail_attachment_id === b.thumbnail_attachment_id &&
    a.source === b.source &&
    a.source_url === b.source_url &&
    a.is_template === b.is_template &&
    a.pinned_at === b.pinned_at &&
    a.created_at === b.created_at &&
    a.updated_by === b.updated_by &&
    a.trashed_at === b.trashed_at &&
    a.events === b.events
  );
}

interface BuiltNotes {
  notes: Note[];
  ownIds: ReadonlySet<string>;
  live: number;
  trashed: number;
}

/**
 * The notes of each result of the notes query. Every result brings every row afresh; a row
 * whose columns all equal those of its row in the previous result keeps its previous Note
 * object. So an unchanged note stays the same object from one snapshot to the next, which is
 * what lets the search index and the list rows skip it without looking at its texts again.
 * The set of own note ids stays the same object too while no note came, went or changed hands.
 */
function createNotesBuilder(userId: string): (rows: RawTables['notes']) => BuiltNotes {
  let lastRows: RawTables['notes'] = [];
  let last: BuiltNotes | null = null;
  return (rows) => {
    if (last && rows === lastRows) return last;
    const previous = last?.notes ?? [];
    let previousAt: Map<string, number> | null = null;
    const notes: Note[] = new Array(rows.length);
    const ownIds = new Set<string>();
    // Whether every note stands where the same id stood last time, with the same owner.
    let sameMembers = last !== null && rows.length === lastRows.length;
    let live = 0;
    let trashed = 0;
    for (let i = 0; i < rows.length; i++) {
      const r = rows[i]!;
      let at = i;
      let before = lastRows[i];
      if (before === undefined ? lastRows.length > 0 : before.id !== r.id) {
        // Rows moved (one came or went, or another order): find each by its id.
        if (previousAt === null) {
          previousAt = new Map();
          for (let k = 0; k < lastRows.length; k++) previousAt.set(text(lastRows[k]!.id), k);
        }
        const found = previousAt.get(text(r.id));
        before = found === undefined ? undefined : lastRows[found];
        at = found ?? -1;
      }
      let note: Note;
      if (before !== undefined && sameNoteRow(before, r)) note = previous[at]!;
      else {
        const id = text(r.id);
        note = buildNote(r, id, ownerOf(r.owner_id, userId), textOrNull(r.trashed_at));
        const old = at === i ? previous[i] : undefined;
        if (!old || old.id !== note.id || old.ownerId !== note.ownerId) sameMembers = false;
      }
      if (at !== i) sameMembers = false;
      notes[i] = note;
      if (note.ownerId === userId) {
        ownIds.add(note.id);
        if (note.trashedAt === null) live++;
        else trashed++;
      }
    }
    lastRows = rows;
    last = { notes, ownIds: sameMembers && last ? last.ownIds : ownIds, live, trashed };
    return last;
  };
}

function buildTags(rows: RawTables['tags']): Tag[] {
  return rows.map((r) => {
    const createdAt = text(r.created_at);
    return {
      id: text(r.id),
      name: text(r.name),
      parentId: textOrNull(r.parent_id),
      createdAt,
      updatedAt: isSet(r.updated_at) ? String(r.updated_at) : createdAt,
    };
  });
}

function buildNoteTags(rows: RawTables['note_tags']): NoteTag[] {
  return rows.map((r) => ({ id: text(r.id), noteId: text(r.note_id), tagId: text(r.tag_id) }));
}

function buildAttachments(rows: RawTables['attachments'], ownNoteIds: ReadonlySet<string>) {
  const attachments: Attachment[] = new Array(rows.length);
  let own = 0;
  let storageBytes = 0;
  const countedFiles = new Set<string>();
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i]!;
    const id = text(r.id);
    const noteId = text(r.note_id);
    const sha256 = text(r.sha256);
    const sizeBytes = num(r.size_bytes, 0);
    if (ownNoteIds.has(noteId)) {
      own++;
      // Identical files are stored once; a file without a hash yet counts on its own.
      const fileKey = sha256 === '' ? `id:${id}` : sha256;
      if (!countedFiles.has(fileKey)) {
        countedFiles.add(fileKey);
        storageBytes += sizeBytes;
      }
    }
    attachments[i] = {
      id,
      noteId,
      sha256,
      mime: text(r.mime),
      sizeBytes,
      fileName: textOrNull(r.file_name),
      width: numOrNull(r.width),
      height: numOrNull(r.height),
      isInline: flag(r.is_inline),
      status: textOrNull(r.status) ?? 'ready',
      extractedText: textOrNull(r.extracted_text),
      dataUrl: `/api/attachments/${id}/raw`,
      createdAt: text(r.created_at),
    };
  }
  return { attachments, own, storageBytes };
}

function buildShares(notebookRows: RawTables['notebook_shares'], noteRows: RawTables['note_shares']): Share[] {
  const shares: Share[] = [];
  for (const r of notebookRows) {
    shares.push({
      id: text(r.id),
      targetType: 'notebook',
      targetId: text(r.notebook_id),
      ownerId: text(r.owner_id),
      recipientId: textOrNull(r.recipient_id),
      recipientEmail: text(r.recipient_email),
      role: textOrNull(r.role) ?? 'view',
      status: textOrNull(r.status) ?? 'pending',
    });
  }
  for (const r of noteRows) {
    shares.push({
      id: text(r.id),
      targetType: 'note',
      targetId: text(r.note_id),
      ownerId: text(r.owner_id),
      recipientId: textOrNull(r.recipient_id),
      recipientEmail: text(r.recipient_email),
      role: textOrNull(r.role) ?? 'view',
      status: textOrNull(r.status) ?? 'pending',
    });
  }
  return shares;
}

function buildSavedSearches(rows: RawTables['saved_searches']): SavedSearch[] {
  return rows.map((r) => ({
    id: text(r.id),
    name: text(r.name),
    query: text(r.query),
    createdAt: text(r.created_at),
  }));
}

function buildShortcuts(rows: RawTables['shortcuts']): Shortcut[] {
  const shortcuts: Shortcut[] = [];
  for (const r of rows) {
    const target = shortcutTarget(r);
    if (target) shortcuts.push({ id: text(r.id), target, position: num(r.position, 0) });
  }
  return shortcuts.sort((a, b) => a.position - b.position);
}

function buildReminders(rows: RawTables['reminders'], userId: string): Reminder[] {
  const reminders: Reminder[] = [];
  for (const r of rows) {
    if (text(r.user_id) !== userId) continue;
    reminders.push({
      id: text(r.id),
      noteId: text(r.note_id),
      eventId: text(r.event_id),
      offsetMin: num(r.offset_min, 0),
      ackedUntil: textOrNull(r.acked_until),
    });
  }
  return reminders;
}

function buildProfile(rows: RawTables['profiles'], user: SessionUser): Profile {
  const row = rows.find((r) => text(r.id) === user.id);
  const displayName =
    (row && isSet(row.display_name) ? String(row.display_name) : null) ||
    user.name ||
    user.email.split('@')[0] ||
    '';
  return {
    id: user.id,
    email: user.email,
    displayName,
    timezone: (row ? textOrNull(row.timezone) : null) ?? 'UTC',
  };
}

/** `fn` remembering its latest call: the same arguments (by identity) give the same result. */
function remembered<A extends readonly unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  let last: { args: A; result: R } | null = null;
  return (...args: A) => {
    if (last && args.every((a, i) => a === last!.args[i])) return last.result;
    const result = fn(...args);
    last = { args, result };
    return result;
  };
}

function sameUsage(a: Usage, b: Usage): boolean {
  return (
    a.notes === b.notes &&
    a.notesTrashed === b.notesTrashed &&
    a.notebooks === b.notebooks &&
    a.tags === b.tags &&
    a.attachments === b.attachments &&
    a.storageBytes === b.storageBytes
  );
}

export type RecordsBuilder = (raw: RawTables, language: Language) => Records;

/**
 * Builds the records of one user again and again. Every part whose rows (and language) are
 * the same objects as in the previous build is kept as it was, so that a result of one table
 * converts only that table and screens reading other parts see the same arrays.
 */
export function createRecordsBuilder(user: SessionUser): RecordsBuilder {
  const userId = user.id;
  const notebooks = remembered((rows: RawTables['notebooks'], language: Language) =>
    buildNotebooks(rows, userId, language),
  );
  const notes = createNotesBuilder(userId);
  const tags = remembered(buildTags);
  const noteTags = remembered(buildNoteTags);
  const attachments = remembered(buildAttachments);
  const shares = remembered(buildShares);
  const savedSearches = remembered(buildSavedSearches);
  const shortcuts = remembered(buildShortcuts);
  const reminders = remembered((rows: RawTables['reminders']) => buildReminders(rows, userId));
  const profile = remembered((rows: RawTables['profiles']) => buildProfile(rows, user));
  const preferences = remembered(parsePreferences);
  let usage: Usage | null = null;

  return (raw, language) => {
    const builtNotebooks = notebooks(raw.notebooks, language);
    const builtNotes = notes(raw.notes);
    const builtAttachments = attachments(raw.attachments, builtNotes.ownIds);
    const nextUsage: Usage = {
      notes: builtNotes.live,
      notesTrashed: builtNotes.trashed,
      notebooks: builtNotebooks.own,
      tags: raw.tags.length,
      attachments: builtAttachments.own,
      storageBytes: builtAttachments.storageBytes,
    };
    if (usage === null || !sameUsage(usage, nextUsage)) usage = nextUsage;
    return {
      profile: profile(raw.profiles),
      notebooks: builtNotebooks.notebooks,
      notes: builtNotes.notes,
      tags: tags(raw.tags),
      noteTags: noteTags(raw.note_tags),
      attachments: builtAttachments.attachments,
      shares: shares(raw.notebook_shares, raw.note_shares),
      savedSearches: savedSearches(raw.saved_searches),
      shortcuts: shortcuts(raw.shortcuts),
      preferences: preferences(raw.preferences),
      reminders: reminders(raw.reminders),
      usage,
    };
  };
}

export function buildRecords(raw: RawTables, { user, language }: BuildContext): Records {
  return createRecordsBuilder(user)(raw, language);
}

// --- rules over records -------------------------------------------------------------------

export type AccessRole = 'owner' | 'full' | 'edit' | 'view';

const ROLE_STRENGTH: Readonly<Record<string, number>> = { view: 1, edit: 2, full: 3 };

function strongest(a: AccessRole | null, b: string): AccessRole | null {
  const sb = ROLE_STRENGTH[b];
  if (sb === undefined) return a;
  if (a === null || sb > (ROLE_STRENGTH[a] ?? 0)) return b as AccessRole;
  return a;
}

function shareRole(
  shares: readonly Share[],
  userId: string,
  targetType: Share['targetType'],
  targetId: string,
): AccessRole | null {
  let role: AccessRole | null = null;
  for (const s of shares) {
    if (s.targetType === targetType && s.targetId === targetId && s.recipientId === userId) {
      role = strongest(role, s.role);
    }
  }
  return role;
}

/** The user's role on a notebook: owner, else the strongest own share; null without one. */
export function notebookRole(
  records: Pick<Records, 'shares'>,
  userId: string,
  notebook: Pick<Notebook, 'id' | 'ownerId'>,
): AccessRole | null {
  if (notebook.ownerId === '' || notebook.ownerId === userId) return 'owner';
  return shareRole(records.shares, userId, 'notebook', notebook.id);
}

/** The user's role on a note: owner, else the stronger of the note's and its notebook's shares. */
export function noteRole(
  records: Pick<Records, 'shares'>,
  userId: string,
  note: Pick<Note, 'id' | 'ownerId' | 'notebookId'>,
): AccessRole | null {
  if (note.ownerId === '' || note.ownerId === userId) return 'owner';
  const own = shareRole(records.shares, userId, 'note', note.id);
  const viaNotebook = shareRole(records.shares, userId, 'notebook', note.notebookId);
  return viaNotebook === null ? own : strongest(own, viaNotebook);
}

/** An accepted share naming the user as recipient and someone else as owner. */
export function isSharedWithUser(share: Share, userId: string): boolean {
  return share.status === 'accepted' && share.recipientId === userId && share.ownerId !== userId;
}
