// What the editor's own nodes need from the application around them: titles of linked notes,
// date texts, sizes, and what happens when a chip or a file is opened.
import type { EventDateAttrs, HtmlContext } from '@fernquill/document';

export interface AttachmentCardFile {
  id: string;
  name: string;
  mime: string;
}

export interface EditorEnvironment {
  /** Titles and date texts as HTML carries them (the absolute date form). */
  html: HtmlContext;
  /** The date text a chip shows on screen (the relative form). */
  chipText(attrs: EventDateAttrs): string;
  formatSize(bytes: number): string;
  openNote(noteId: string): void;
  openAttachment(attachmentId: string): void;
  /** Adds to a file's card what the application shows with it (a book's cover); returns the undoing. */
  decorateAttachment?(card: HTMLElement, file: AttachmentCardFile): () => void;
  /** Name of the checkbox of an empty checklist item. */
  taskItemLabel: string;
}

export const PLAIN_ENVIRONMENT: EditorEnvironment = {
  html: { noteLink: () => null, eventText: (a) => a.start ?? '', unavailableNote: 'Note unavailable' },
  chipText: (a) => a.start ?? '',
  formatSize: (bytes) => `${bytes} B`,
  openNote: () => {},
  openAttachment: () => {},
  taskItemLabel: 'Checklist item',
};
