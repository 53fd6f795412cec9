// Small records for the frame's tests.
import type { Note, Notebook } from '../data/records';

export function notebook(id: string, over: Partial<Notebook> = {}): Notebook {
  return { id, name: id, stack: null, isDefault: false, createdAt: '2024-01-01T00:00:00.000Z', updatedAt: '2024-01-01T00:00:00.000Z', ownerId: 'me', ...over };
}

export function note(id: string, over: Partial<Note> = {}): Note {
  return {
    id,
    notebookId: 'nb',
    ownerId: 'me',
    title: id,
    snippet: '',
    plainText: '',
    wordCount: 0,
    charCount: 0,
    contentBytes: 0,
    hasTodoOpen: false,
    hasTodoDone: false,
    thumbnailAttachmentId: null,
    source: 'app',
    sourceUrl: null,
    isTemplate: false,
    pinnedAt: null,
    createdAt: '2024-01-01T00:00:00.000Z',
    updatedAt: '2024-01-01T00:00:00.000Z',
    updatedBy: null,
    trashedAt: null,
    events: [],
    ...over,
  };
}
