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
  /** Files: how this page's upload under a key goes (null when none runs here), the record's
   *  upload status, texts of the card, and the retry of a failed upload. */
  files?: AttachmentFilesEnv;
  /** Name of the checkbox of an empty checklist item. */
  taskItemLabel: string;
  /** What assistive technology reads for a date chip; `task` is its checklist item, if any. */
  chipLabel(attrs: EventDateAttrs, task: ChipTask | null): string;
  /** A new chip: a fresh id and today's date. */
  newChip(): EventDateAttrs;
  /** Opens the panel of the chip at a position of the document. */
  openChip(pos: number): void;
}

export interface AttachmentFilesEnv {
  upload(key: string): { percent: number; failed: boolean } | null;
  status(id: string): string | null;
  subscribe(listener: () => void): () => void;
  retry(key: string): void;
  /** Files dropped or pasted into the note, at a document position (null: the selection). */
  add(files: File[], at: number | null): void;
  /** Saves the file (the desktop web view cannot download from the app's own origin). */
  download(url: string, name: string): void;
  texts: { uploading(percent: number): string; failed: string; retry: string; chooseAgain: string; download: string; open: string };
}

export interface ChipTask {
  checked: boolean;
}

export const PLAIN_ENVIRONMENT: EditorEnvironment = {
  html: { noteLink: () => null, eventText: (a) => a.start ?? '', unavailableNote: 'Note unavailable' },
  chipText: (a) => a.start ?? '',
  formatSize: (bytes) => `${bytes} B`,
  openNote: () => {},
  openAttachment: () => {},
  taskItemLabel: 'Checklist item',
  chipLabel: (a) => a.start ?? '',
  newChip: () => ({ id: null, start: new Date().toISOString().slice(0, 10), end: null, tz: null, repeat: null }),
  openChip: () => {},
};
