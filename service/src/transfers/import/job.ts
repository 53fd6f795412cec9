import type { App } from '../../app.js';
import type { Lang } from '../../i18n.js';
import type { ImportWriter } from '../writer.js';

/** What an importer gets: the uploaded file and where its notes go. */
export interface ImportJob {
  app: App;
  writer: ImportWriter;
  file: string;
  size: number;
  fileName: string;
  lang: Lang;
  progress(percent: number): void;
}

/** The largest import of a kind other than ENEX. */
export const SMALL_IMPORT_LIMIT = 50 * 1024 * 1024;

/** The file name without its extension, as a title. */
export function baseTitle(fileName: string): string {
  const base = fileName.split(/[\\/]/).pop() ?? fileName;
  const dot = base.lastIndexOf('.');
  return (dot > 0 ? base.slice(0, dot) : base).trim() || 'Untitled';
}

/** Lets the event loop serve requests between pieces of long work. */
export function breathe(): Promise<void> {
  return new Promise((resolve) => setImmediate(resolve));
}

export function decodeText(bytes: Buffer): string {
  const text = new TextDecoder('utf-8').decode(bytes);
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}
