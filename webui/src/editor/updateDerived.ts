// Writes a note's derived columns in one statement. `updated_at` moves only when the text or a
// to-do flag changed, so that formatting alone does not lift a note in lists sorted by update.
import type { StoreDatabase } from '../data/database';
import type { Derived } from './derive';

// Plain "?" parameters: not every SQLite driver binds numbered ones from a list. The SET
// expressions all read the row as it was before the statement.
const UPDATE_DERIVED =
  'UPDATE notes SET ' +
  "updated_at = CASE WHEN COALESCE(plain_text, '') <> ? OR COALESCE(has_todo_open, 0) <> ? " +
  'OR COALESCE(has_todo_done, 0) <> ? THEN ? ELSE updated_at END, ' +
  'plain_text = ?, has_todo_open = ?, has_todo_done = ?, snippet = ?, word_count = ?, ' +
  'char_count = ?, content_bytes = COALESCE(?, content_bytes), thumbnail_attachment_id = ?, ' +
  'events = COALESCE(?, events) WHERE id = ?';

export async function updateDerived(db: StoreDatabase, now: string, noteId: string, derived: Derived): Promise<void> {
  const open = derived.hasTodoOpen ? 1 : 0;
  const done = derived.hasTodoDone ? 1 : 0;
  await db.execute(UPDATE_DERIVED, [
    derived.plainText,
    open,
    done,
    now,
    derived.plainText,
    open,
    done,
    derived.snippet,
    derived.wordCount,
    derived.charCount,
    derived.contentBytes ?? null,
    derived.thumbnailAttachmentId,
    derived.events === undefined ? null : JSON.stringify(derived.events),
    noteId,
  ]);
}
