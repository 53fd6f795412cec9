// What a note's row shows beyond its own fields: its tag names, whether it has files, and the
// image of its thumbnail. Grouped once per change of the tags, links and attachments.
import type { Attachment, Note, NoteTag, Tag } from '../data/records';

export interface RowFacts {
  readonly tags: readonly string[];
  readonly files: number;
  /** Address of the thumbnail image, when the note names one that is on this device. */
  readonly thumbnail: string | null;
}

export interface RowFactsSource {
  readonly tags: readonly Tag[];
  readonly noteTags: readonly NoteTag[];
  readonly attachments: readonly Attachment[];
}

const NONE: RowFacts = { tags: [], files: 0, thumbnail: null };

export function rowFactsOf(source: RowFactsSource): (note: Pick<Note, 'id' | 'thumbnailAttachmentId'>) => RowFacts {
  const names = new Map(source.tags.map((t) => [t.id, t.name]));
  const tagsOf = new Map<string, string[]>();
  for (const link of source.noteTags) {
    const name = names.get(link.tagId);
    if (name === undefined) continue;
    const list = tagsOf.get(link.noteId);
    if (list) {
      if (!list.includes(name)) list.push(name);
    } else tagsOf.set(link.noteId, [name]);
  }
  for (const list of tagsOf.values()) list.sort((a, b) => a.localeCompare(b));
  const files = new Map<string, number>();
  const byId = new Map<string, Attachment>();
  for (const a of source.attachments) {
    files.set(a.noteId, (files.get(a.noteId) ?? 0) + 1);
    byId.set(a.id, a);
  }
  return (note) => {
    const tags = tagsOf.get(note.id);
    const count = files.get(note.id) ?? 0;
    const image = note.thumbnailAttachmentId === null ? undefined : byId.get(note.thumbnailAttachmentId);
    const thumbnail = image && image.mime.startsWith('image/') && image.status === 'ready' ? image.dataUrl : null;
    if (!tags && count === 0 && thumbnail === null) return NONE;
    return { tags: tags ?? [], files: count, thumbnail };
  };
}
