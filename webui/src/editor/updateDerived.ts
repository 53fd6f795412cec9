// Writes a note's derived columns in one statement. `updated_at` moves only when the text or a
// to-do flag changed, so that formatting alone does not lift a note in lists sorted by update.
import type { StoreDatabase } from '../data/database';
import type { Derived } from './derive';

const UPDATE_DERIVED =
  'UPDATE notes SET ' +
  "updated_at = CASE WHEN COALESCE(plain_text, '') <> ?1 OR COALESCE(has_todo_open, 0) <> ?2 " +
  'OR COALESCE(has_todo_done, 0) <> ?3 THEN ?4 ELSE updated_at END, ' +
  'plain_text = ?1, has_todo_open = ?2, has_todo_done = ?3, snippet = ?5, word_count = ?6, ' +
  'char_count = ?7, content_bytes = COALESCE(?8, content_bytes), thumbnail_attachment_id = ?9, ' +
  'events = COALESCE(?10, events) WHERE id = ?11';

export async function updateDerived(db: StoreDatabase, now: string, noteId: string, derived: Derived): Promise<void> {
  await db.execute(UPDATE_DERIVED, [
    derived.plainText,
    derived.hasTodoOpen ? 1 : 0,
    derived.hasTodoDone ? 1 : 0,
    now,
    derived.snippet,
    derived.wordCount,
    derived.charCount,
    derived.contentBytes ?? null,
    derived.thumbnailAttachmentId,
    derived.events === undefined ? null : JSON.stringify(derived.events),
    noteId,
  ]);
}
