// Write operations of the data store. Each checks its rules against the latest records,
// raises a ValidationError when one fails, and otherwise runs SQL on the synced tables; the
// sync client queues every write for upload, so nothing here waits for the service.
// Operations touching several rows run in one write transaction.
import * as Y from 'yjs';
import { t } from '../i18n/texts';
import { base64ToBytes, bytesToBase64 } from './base64';
import type { StoreDatabase } from './database';
import { ValidationError, type ValidationField } from './errors';
import {
  sameShortcutTarget,
  text,
  textOrNull,
  type JsonValue,
  type Note,
  type Notebook,
  type Records,
  type Shortcut,
  type ShortcutTarget,
  type Tag,
} from './records';
import type { RawValue, ShortcutRow, TagRow } from './rows';

export interface WriteContext {
  db: StoreDatabase;
  userId: string;
  /** The records as last rebuilt from the live queries. */
  records(): Records;
  /** Resolves with the first defined result of `test`, tested now and after every rebuild. */
  waitFor<T>(test: (records: Records) => T | undefined, timeoutMs: number): Promise<T | undefined>;
  now(): string;
  newId(): string;
  notebookWaitMs: number;
  noteWaitMs: number;
}

export interface CreateNoteOptions {
  notebookId?: string | null;
  title?: string | null;
  source?: string | null;
  templateId?: string | null;
}

export interface WriteOperations {
  createNote(options?: CreateNoteOptions): Promise<Note>;
  renameNote(id: string, title: string): Promise<void>;
  moveNote(id: string, notebookId: string): Promise<void>;
  duplicateNote(id: string): Promise<Note>;
  setPinned(id: string, on: boolean): Promise<void>;
  setTemplate(id: string, on: boolean): Promise<void>;
  trashNote(id: string): Promise<void>;
  restoreNote(id: string): Promise<void>;
  deleteNoteForever(id: string): Promise<void>;
  emptyTrash(): Promise<number>;

  createNotebook(name: string, stack?: string | null): Promise<string>;
  renameNotebook(id: string, name: string): Promise<void>;
  setNotebookStack(id: string, stack: string | null): Promise<void>;
  setDefaultNotebook(id: string): Promise<void>;
  deleteNotebook(id: string): Promise<void>;

  addTagToNote(noteId: string, name: string): Promise<Tag>;
  addTagToNotes(noteIds: readonly string[], name: string): Promise<{ tag: Tag; added: string[] }>;
  removeTagFromNote(noteId: string, tagId: string): Promise<void>;
  removeTagFromNotes(noteIds: readonly string[], tagId: string): Promise<string[]>;
  createTag(name: string, parentId?: string | null): Promise<Tag>;
  renameTag(id: string, name: string): Promise<void>;
  moveTag(id: string, parentId: string | null): Promise<void>;
  deleteTag(id: string): Promise<void>;

  saveSearch(name: string, query: string): Promise<string>;
  deleteSavedSearch(id: string): Promise<void>;
  addShortcut(target: ShortcutTarget): Promise<Shortcut>;
  removeShortcut(id: string): Promise<void>;

  renameAttachment(id: string, name: string): Promise<void>;
  setReminder(noteId: string, eventId: string, offsetMin: number | null): Promise<void>;
  ackReminders(acks: readonly { id: string; until: string }[]): Promise<void>;
  setTimezone(timezone: string): Promise<void>;
  setPreference(key: string, value: JsonValue): Promise<void>;
}

export const NAME_LIMIT = 100;
export const TITLE_LIMIT = 255;
export const FILE_NAME_LIMIT = 255;
export const QUERY_LIMIT = 1024;

function collapse(value: string): string {
  return value.replace(/\s+/g, ' ').trim();
}

/** The name rule: white space collapsed and trimmed, not empty, at most `limit` characters. */
export function checkName(value: string, field: ValidationField, limit = NAME_LIMIT): string {
  const name = collapse(value);
  if (name === '') throw ValidationError.of(field, 'validation.nameEmpty');
  if (name.length > limit) throw ValidationError.of(field, 'validation.tooLong', { n: limit });
  return name;
}

function checkTagName(value: string): string {
  const name = checkName(value, 'tag');
  if (name.includes(',')) throw ValidationError.of('tag', 'validation.tagComma');
  return name;
}

function optionalStack(stack: string | null | undefined): string | null {
  return stack === null || stack === undefined ? null : checkName(stack, 'stack');
}

function sameName(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

/** The user's notebook marked default, else the first notebook the user owns. */
export function defaultNotebook(records: Records, userId: string): Notebook | undefined {
  return (
    records.notebooks.find((nb) => nb.isDefault) ??
    records.notebooks.find((nb) => nb.ownerId === userId)
  );
}

function tagFromRow(row: TagRow): Tag {
  const createdAt = text(row.created_at);
  return {
    id: text(row.id),
    name: text(row.name),
    parentId: textOrNull(row.parent_id),
    createdAt,
    updatedAt: text(row.updated_at) || createdAt,
  };
}

function targetOfRow(row: ShortcutRow): ShortcutTarget | null {
  const set = (v: RawValue) => v !== null && v !== undefined && v !== '';
  if (set(row.note_id)) return { kind: 'note', id: String(row.note_id) };
  if (set(row.notebook_id)) return { kind: 'notebook', id: String(row.notebook_id) };
  if (set(row.tag_id)) return { kind: 'tag', id: String(row.tag_id) };
  if (set(row.saved_search_id)) return { kind: 'search', id: String(row.saved_search_id) };
  if (set(row.stack)) return { kind: 'stack', name: String(row.stack) };
  return null;
}

const SHORTCUT_COLUMN = {
  note: 'note_id',
  notebook: 'notebook_id',
  tag: 'tag_id',
  search: 'saved_search_id',
  stack: 'stack',
} as const;

/**
 * The whole document of a note as one update in Base64, or null when it is empty (an
 * encoding of 2 bytes or fewer).
 */
export async function documentState(db: StoreDatabase, noteId: string): Promise<string | null> {
  const rows = await db.getAll<{ update_b64: string | null }>(
    'SELECT update_b64 FROM note_updates WHERE note_id = ? ORDER BY created_at',
    [noteId],
  );
  const doc = new Y.Doc();
  try {
    Y.transact(doc, () => {
      for (const row of rows) {
        if (row.update_b64) Y.applyUpdate(doc, base64ToBytes(row.update_b64));
      }
    });
    const state = Y.encodeStateAsUpdate(doc);
    return state.length <= 2 ? null : bytesToBase64(state);
  } finally {
    doc.destroy();
  }
}

export function createWriteOperations(ctx: WriteContext): WriteOperations {
  const { db, userId } = ctx;
  const records = () => ctx.records();

  function findNote(id: string): Note | undefined {
    return records().notes.find((n) => n.id === id);
  }

  function requireNote(id: string): Note {
    const note = findNote(id);
    if (!note) throw ValidationError.of('note', 'validation.noteNotFound');
    return note;
  }

  async function waitForNote(id: string): Promise<Note> {
    const note = await ctx.waitFor((r) => r.notes.find((n) => n.id === id), ctx.noteWaitMs);
    if (!note) throw ValidationError.of('note', 'validation.noteNotFound');
    return note;
  }

  interface NewNote {
    ownerId: string;
    notebookId: string;
    title: string;
    source: string;
    /** The note whose document and derived columns are copied (template or duplicate). */
    copyOf: Note | undefined;
    tagsOf?: string;
  }

  // Inserts the note, its copied document and copied tag links in one transaction, so that a
  // failure leaves no half-made copy behind.
  async function insertNote(spec: NewNote): Promise<Note> {
    const { copyOf } = spec;
    const docState = copyOf ? await documentState(db, copyOf.id) : null;
    const id = ctx.newId();
    const now = ctx.now();
    await db.writeTransaction(async (tx) => {
      // The copy has the source's document, so the source's derived columns describe it too.
      await tx.execute(
        'INSERT INTO notes (id, owner_id, notebook_id, title, snippet, plain_text, content_bytes, ' +
          'word_count, char_count, has_todo_open, has_todo_done, has_encrypted, ' +
          'thumbnail_attachment_id, events, source, is_template, created_by, updated_by, ' +
          'created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, 0, ?, ?, ?, ?)',
        [
          id,
          spec.ownerId,
          spec.notebookId,
          spec.title,
          copyOf?.snippet ?? '',
          copyOf?.plainText ?? '',
          copyOf?.contentBytes ?? 0,
          copyOf?.wordCount ?? 0,
          copyOf?.charCount ?? 0,
          copyOf?.hasTodoOpen ? 1 : 0,
          copyOf?.hasTodoDone ? 1 : 0,
          copyOf?.thumbnailAttachmentId ?? null,
          copyOf && copyOf.events.length > 0 ? JSON.stringify(copyOf.events) : null,
          spec.source,
          userId,
          userId,
          now,
          now,
        ],
      );
      if (docState !== null) {
        await tx.execute(
          'INSERT INTO note_updates (id, note_id, owner_id, update_b64, created_by, created_at) ' +
            'VALUES (?, ?, ?, ?, ?, ?)',
          [ctx.newId(), id, spec.ownerId, docState, userId, now],
        );
      }
      if (spec.tagsOf !== undefined) {
        const links = await tx.getAll<{ tag_id: string | null }>(
          'SELECT tag_id FROM note_tags WHERE note_id = ?',
          [spec.tagsOf],
        );
        const tagIds = new Set(links.map((l) => l.tag_id).filter((v): v is string => !!v));
        for (const tagId of tagIds) {
          await tx.execute(
            'INSERT INTO note_tags (id, note_id, tag_id, owner_id) VALUES (?, ?, ?, ?)',
            [ctx.newId(), id, tagId, userId],
          );
        }
      }
    });
    return waitForNote(id);
  }

  function ownerOfNotebook(notebookId: string, fallback: string): string {
    return records().notebooks.find((nb) => nb.id === notebookId)?.ownerId ?? fallback;
  }

  async function deleteNoteRows(id: string): Promise<void> {
    await db.writeTransaction(async (tx) => {
      await tx.execute('DELETE FROM note_tags WHERE note_id = ?', [id]);
      await tx.execute('DELETE FROM shortcuts WHERE note_id = ?', [id]);
      await tx.execute('DELETE FROM notes WHERE id = ?', [id]);
    });
  }

  function checkNotebookName(name: string, exceptId?: string): string {
    const clean = checkName(name, 'name');
    if (records().notebooks.some((nb) => nb.id !== exceptId && sameName(nb.name, clean))) {
      throw ValidationError.of('name', 'validation.notebookExists');
    }
    return clean;
  }

  function checkNewTagName(name: string, exceptId?: string): string {
    const clean = checkTagName(name);
    if (records().tags.some((tag) => tag.id !== exceptId && sameName(tag.name, clean))) {
      throw ValidationError.of('tag', 'validation.tagExists');
    }
    return clean;
  }

  const ops: WriteOperations = {
    // --- notes ---------------------------------------------------------------------------

    async createNote(options = {}) {
      let notebook = options.notebookId
        ? records().notebooks.find((nb) => nb.id === options.notebookId)
        : undefined;
      // On a fresh device the first notebook may still be on its way from the service.
      notebook ??= await ctx.waitFor((r) => defaultNotebook(r, userId), ctx.notebookWaitMs);
      if (!notebook) throw ValidationError.of('notebook', 'validation.noNotebookYet');
      const template = options.templateId ? findNote(options.templateId) : undefined;
      return insertNote({
        ownerId: notebook.ownerId,
        notebookId: notebook.id,
        title: options.title ?? '',
        source: options.source || 'app',
        copyOf: template,
      });
    },

    async renameNote(id, title) {
      if (title.length > TITLE_LIMIT) {
        throw ValidationError.of('title', 'validation.tooLong', { n: TITLE_LIMIT });
      }
      const note = findNote(id);
      if (!note || note.title === title) return;
      await db.execute('UPDATE notes SET title = ?, updated_at = ?, updated_by = ? WHERE id = ?', [
        title,
        ctx.now(),
        userId,
        id,
      ]);
    },

    async moveNote(id, notebookId) {
      const target = records().notebooks.find((nb) => nb.id === notebookId);
      if (!target) throw ValidationError.of('notebook', 'validation.notebookNotFound');
      const note = requireNote(id);
      if (target.ownerId !== ownerOfNotebook(note.notebookId, note.ownerId)) {
        throw ValidationError.of('notebook', 'validation.notebookForeign');
      }
      await db.execute('UPDATE notes SET notebook_id = ? WHERE id = ?', [notebookId, id]);
    },

    async duplicateNote(id) {
      const source = requireNote(id);
      return insertNote({
        ownerId: ownerOfNotebook(source.notebookId, source.ownerId),
        notebookId: source.notebookId,
        title: t('note.copyTitle', { title: source.title || t('note.untitled') }),
        source: 'app',
        copyOf: source,
        tagsOf: source.id,
      });
    },

    async setPinned(id, on) {
      await db.execute('UPDATE notes SET pinned_at = ? WHERE id = ?', [on ? ctx.now() : null, id]);
    },

    async setTemplate(id, on) {
      await db.execute('UPDATE notes SET is_template = ? WHERE id = ?', [on ? 1 : 0, id]);
    },

    async trashNote(id) {
      await db.execute('UPDATE notes SET trashed_at = ? WHERE id = ?', [ctx.now(), id]);
    },

    async restoreNote(id) {
      const note = findNote(id);
      const r = records();
      const home =
        note && !r.notebooks.some((nb) => nb.id === note.notebookId)
          ? defaultNotebook(r, userId)
          : undefined;
      if (home) {
        await db.execute('UPDATE notes SET trashed_at = NULL, notebook_id = ? WHERE id = ?', [
          home.id,
          id,
        ]);
      } else {
        await db.execute('UPDATE notes SET trashed_at = NULL WHERE id = ?', [id]);
      }
    },

    async deleteNoteForever(id) {
      const note = findNote(id);
      if (!note) return;
      if (note.trashedAt === null) throw ValidationError.of('note', 'validation.onlyTrashed');
      await deleteNoteRows(id);
    },

    async emptyTrash() {
      // Notes in notebooks others share with the user stay: they are not the user's to purge.
      const ids = records()
        .notes.filter((n) => n.trashedAt !== null && n.ownerId === userId)
        .map((n) => n.id);
      for (const id of ids) await deleteNoteRows(id);
      return ids.length;
    },

    // --- notebooks -----------------------------------------------------------------------

    async createNotebook(name, stack) {
      const clean = checkNotebookName(name);
      const cleanStack = optionalStack(stack);
      const id = ctx.newId();
      const now = ctx.now();
      await db.execute(
        'INSERT INTO notebooks (id, owner_id, name, stack, is_default, created_by, created_at, ' +
          'updated_at) VALUES (?, ?, ?, ?, 0, ?, ?, ?)',
        [id, userId, clean, cleanStack, userId, now, now],
      );
      return id;
    },

    async renameNotebook(id, name) {
      const clean = checkNotebookName(name, id);
      await db.execute('UPDATE notebooks SET name = ?, updated_at = ? WHERE id = ?', [
        clean,
        ctx.now(),
        id,
      ]);
    },

    async setNotebookStack(id, stack) {
      const cleanStack = optionalStack(stack);
      await db.execute('UPDATE notebooks SET stack = ?, updated_at = ? WHERE id = ?', [
        cleanStack,
        ctx.now(),
        id,
      ]);
    },

    async setDefaultNotebook(id) {
      const notebook = records().notebooks.find((nb) => nb.id === id);
      if (!notebook) return;
      // Marking someone else's notebook would give its owner a second default.
      if (notebook.ownerId !== userId) {
        throw ValidationError.of('notebook', 'validation.notebookNotOwn');
      }
      await db.writeTransaction(async (tx) => {
        await tx.execute(
          "UPDATE notebooks SET is_default = 0 WHERE (owner_id = ? OR owner_id IS NULL OR owner_id = '') " +
            'AND is_default = 1 AND id <> ?',
          [userId, id],
        );
        await tx.execute('UPDATE notebooks SET is_default = 1 WHERE id = ?', [id]);
      });
    },

    async deleteNotebook(id) {
      const r = records();
      const notebook = r.notebooks.find((nb) => nb.id === id);
      if (!notebook) return;
      if (notebook.isDefault) throw ValidationError.of('notebook', 'validation.defaultNotebookDelete');
      const fallback = r.notebooks.find((nb) => nb.isDefault);
      if (!fallback) throw ValidationError.of('notebook', 'validation.noDefaultNotebook');
      await db.writeTransaction(async (tx) => {
        await tx.execute(
          'UPDATE notes SET notebook_id = ?, trashed_at = COALESCE(trashed_at, ?) WHERE notebook_id = ?',
          [fallback.id, ctx.now(), id],
        );
        await tx.execute('DELETE FROM shortcuts WHERE notebook_id = ?', [id]);
        await tx.execute('DELETE FROM notebooks WHERE id = ?', [id]);
      });
    },

    // --- tags ----------------------------------------------------------------------------

    async addTagToNote(noteId, name) {
      return (await ops.addTagToNotes([noteId], name)).tag;
    },

    async addTagToNotes(noteIds, name) {
      const clean = checkTagName(name);
      const ids = [...new Set(noteIds)];
      // Tags and links are read inside the transaction, so that a tag or link written a moment
      // ago (not yet back through the live query) is found rather than made twice.
      return db.writeTransaction(async (tx) => {
        const rows = await tx.getAll<TagRow>(
          'SELECT id, name, parent_id, created_at, updated_at FROM tags',
        );
        const found = rows.find((row) => sameName(text(row.name), clean));
        let tag: Tag;
        if (found) {
          tag = tagFromRow(found);
        } else {
          const now = ctx.now();
          tag = { id: ctx.newId(), name: clean, parentId: null, createdAt: now, updatedAt: now };
          await tx.execute(
            'INSERT INTO tags (id, owner_id, name, parent_id, created_at, updated_at) ' +
              'VALUES (?, ?, ?, NULL, ?, ?)',
            [tag.id, userId, tag.name, now, now],
          );
        }
        const links = await tx.getAll<{ note_id: string | null }>(
          'SELECT note_id FROM note_tags WHERE tag_id = ?',
          [tag.id],
        );
        const linked = new Set(links.map((l) => l.note_id));
        const added: string[] = [];
        for (const noteId of ids) {
          if (linked.has(noteId)) continue;
          await tx.execute(
            'INSERT INTO note_tags (id, note_id, tag_id, owner_id) VALUES (?, ?, ?, ?)',
            [ctx.newId(), noteId, tag.id, userId],
          );
          added.push(noteId);
        }
        return { tag, added };
      });
    },

    async removeTagFromNote(noteId, tagId) {
      await db.execute('DELETE FROM note_tags WHERE note_id = ? AND tag_id = ?', [noteId, tagId]);
    },

    async removeTagFromNotes(noteIds, tagId) {
      return db.writeTransaction(async (tx) => {
        const links = await tx.getAll<{ note_id: string | null }>(
          'SELECT note_id FROM note_tags WHERE tag_id = ?',
          [tagId],
        );
        const linked = new Set(links.map((l) => l.note_id));
        const removed: string[] = [];
        for (const noteId of new Set(noteIds)) {
          if (!linked.has(noteId)) continue;
          await tx.execute('DELETE FROM note_tags WHERE note_id = ? AND tag_id = ?', [
            noteId,
            tagId,
          ]);
          removed.push(noteId);
        }
        return removed;
      });
    },

    async createTag(name, parentId) {
      const clean = checkNewTagName(name);
      const now = ctx.now();
      const tag: Tag = {
        id: ctx.newId(),
        name: clean,
        parentId: parentId ?? null,
        createdAt: now,
        updatedAt: now,
      };
      await db.execute(
        'INSERT INTO tags (id, owner_id, name, parent_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)',
        [tag.id, userId, tag.name, tag.parentId, now, now],
      );
      return tag;
    },

    async renameTag(id, name) {
      const clean = checkNewTagName(name, id);
      await db.execute('UPDATE tags SET name = ?, updated_at = ? WHERE id = ?', [
        clean,
        ctx.now(),
        id,
      ]);
    },

    async moveTag(id, parentId) {
      if (parentId !== null) {
        const parents = new Map(records().tags.map((tag) => [tag.id, tag.parentId]));
        const seen = new Set<string>();
        // Walk up from the new parent; `seen` stops on a loop already present in the data.
        for (let cur: string | null | undefined = parentId; cur; cur = parents.get(cur)) {
          if (cur === id) throw ValidationError.of('tag', 'validation.tagNested');
          if (seen.has(cur)) break;
          seen.add(cur);
        }
      }
      await db.execute('UPDATE tags SET parent_id = ?, updated_at = ? WHERE id = ?', [
        parentId,
        ctx.now(),
        id,
      ]);
    },

    async deleteTag(id) {
      await db.writeTransaction(async (tx) => {
        await tx.execute('UPDATE tags SET parent_id = NULL WHERE parent_id = ?', [id]);
        await tx.execute('DELETE FROM note_tags WHERE tag_id = ?', [id]);
        await tx.execute('DELETE FROM shortcuts WHERE tag_id = ?', [id]);
        await tx.execute('DELETE FROM tags WHERE id = ?', [id]);
      });
    },

    // --- saved searches and shortcuts ----------------------------------------------------

    async saveSearch(name, query) {
      const clean = checkName(name, 'name');
      if (query.length > QUERY_LIMIT) throw ValidationError.of('query', 'validation.queryTooLong');
      if (records().savedSearches.some((s) => sameName(s.name, clean))) {
        throw ValidationError.of('name', 'validation.searchExists');
      }
      const id = ctx.newId();
      await db.execute(
        'INSERT INTO saved_searches (id, owner_id, name, query, created_at) VALUES (?, ?, ?, ?, ?)',
        [id, userId, clean, query, ctx.now()],
      );
      return id;
    },

    async deleteSavedSearch(id) {
      await db.writeTransaction(async (tx) => {
        await tx.execute('DELETE FROM shortcuts WHERE saved_search_id = ?', [id]);
        await tx.execute('DELETE FROM saved_searches WHERE id = ?', [id]);
      });
    },

    async addShortcut(target) {
      return db.writeTransaction(async (tx) => {
        const rows = await tx.getAll<ShortcutRow>('SELECT * FROM shortcuts');
        let count = 0;
        for (const row of rows) {
          const existing = targetOfRow(row);
          if (!existing) continue;
          if (sameShortcutTarget(existing, target)) {
            return { id: text(row.id), target: existing, position: Number(row.position ?? 0) || 0 };
          }
          count++;
        }
        const id = ctx.newId();
        const value = target.kind === 'stack' ? target.name : target.id;
        await tx.execute(
          `INSERT INTO shortcuts (id, owner_id, ${SHORTCUT_COLUMN[target.kind]}, position) VALUES (?, ?, ?, ?)`,
          [id, userId, value, count],
        );
        return { id, target, position: count };
      });
    },

    async removeShortcut(id) {
      await db.execute('DELETE FROM shortcuts WHERE id = ?', [id]);
    },

    // --- attachments, reminders, profile, preferences -----------------------------------

    async renameAttachment(id, name) {
      const clean = checkName(name, 'fileName', FILE_NAME_LIMIT);
      await db.execute('UPDATE attachments SET file_name = ? WHERE id = ?', [clean, id]);
    },

    async setReminder(noteId, eventId, offsetMin) {
      await db.writeTransaction(async (tx) => {
        if (offsetMin === null) {
          await tx.execute(
            'DELETE FROM reminders WHERE user_id = ? AND note_id = ? AND event_id = ?',
            [userId, noteId, eventId],
          );
          return;
        }
        // Acked up to now, so a new or changed reminder never fires for a moment already past.
        const now = ctx.now();
        const row = await tx.getOptional<{ id: string }>(
          'SELECT id FROM reminders WHERE user_id = ? AND note_id = ? AND event_id = ? LIMIT 1',
          [userId, noteId, eventId],
        );
        if (row) {
          await tx.execute('UPDATE reminders SET offset_min = ?, acked_until = ? WHERE id = ?', [
            offsetMin,
            now,
            row.id,
          ]);
        } else {
          await tx.execute(
            'INSERT INTO reminders (id, user_id, note_id, event_id, offset_min, acked_until) ' +
              'VALUES (?, ?, ?, ?, ?, ?)',
            [ctx.newId(), userId, noteId, eventId, offsetMin, now],
          );
        }
      });
    },

    async ackReminders(acks) {
      if (acks.length === 0) return;
      await db.writeTransaction(async (tx) => {
        for (const { id, until } of acks) {
          await tx.execute(
            'UPDATE reminders SET acked_until = ? WHERE id = ? AND (acked_until IS NULL OR acked_until < ?)',
            [until, id, until],
          );
        }
      });
    },

    async setTimezone(timezone) {
      const row = await db.getOptional<{ timezone: string | null }>(
        'SELECT timezone FROM profiles WHERE id = ?',
        [userId],
      );
      if (!row || row.timezone === timezone) return;
      await db.execute('UPDATE profiles SET timezone = ? WHERE id = ?', [timezone, userId]);
    },

    async setPreference(key, value) {
      const json = JSON.stringify(value);
      await db.writeTransaction(async (tx) => {
        const row = await tx.getOptional<{ id: string }>(
          'SELECT id FROM preferences WHERE key = ? LIMIT 1',
          [key],
        );
        if (row) {
          await tx.execute('UPDATE preferences SET value = ? WHERE id = ?', [json, row.id]);
        } else {
          await tx.execute(
            'INSERT INTO preferences (id, user_id, key, value) VALUES (?, ?, ?, ?)',
            [ctx.newId(), userId, key, json],
          );
        }
      });
    },
  };
  return ops;
}
