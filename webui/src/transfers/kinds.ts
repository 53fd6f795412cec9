// What a file becomes when imported, whether it may be sent at all, and which export formats a
// scope offers. Checked before any upload, so a wrong file costs the user nothing.
import { formatSize } from '../editor/size';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';

export type ImportKind = 'import_enex' | 'import_markdown' | 'import_html' | 'import_txt' | 'import_docx';
export type ExportKind = 'export_markdown' | 'export_html' | 'export_enex' | 'export_pdf' | 'export_account';
export type TransferKind = ImportKind | ExportKind;

export const IMPORT_KINDS: readonly ImportKind[] = ['import_enex', 'import_markdown', 'import_html', 'import_txt', 'import_docx'];
export const EXPORT_KINDS: readonly ExportKind[] = ['export_markdown', 'export_html', 'export_enex', 'export_pdf', 'export_account'];

const BY_EXTENSION: Readonly<Record<string, ImportKind>> = {
  enex: 'import_enex',
  md: 'import_markdown',
  markdown: 'import_markdown',
  zip: 'import_markdown',
  html: 'import_html',
  htm: 'import_html',
  txt: 'import_txt',
  docx: 'import_docx',
};

/** For the file chooser: the extensions it lets the user pick. */
export const IMPORT_ACCEPT = Object.keys(BY_EXTENSION)
  .map((ext) => `.${ext}`)
  .join(',');

export const ENEX_LIMIT = 2 * 1024 * 1024 * 1024;
export const OTHER_LIMIT = 50 * 1024 * 1024;

export function importKindOf(fileName: string): ImportKind | null {
  const dot = fileName.lastIndexOf('.');
  if (dot < 0) return null;
  return BY_EXTENSION[fileName.slice(dot + 1).toLowerCase()] ?? null;
}

export function sizeLimitOf(kind: ImportKind): number {
  return kind === 'import_enex' ? ENEX_LIMIT : OTHER_LIMIT;
}

export type ImportCheck = { ok: true; kind: ImportKind } | { ok: false; text: string };

export function checkImportFile(name: string, size: number, lang: Language): ImportCheck {
  const kind = importKindOf(name);
  if (kind === null) return { ok: false, text: translate(lang, 'transfers.refuseFormat', { name }) };
  const limit = sizeLimitOf(kind);
  if (size > limit) {
    return {
      ok: false,
      text: translate(lang, 'transfers.refuseSize', { name, size: formatSize(size, lang), limit: formatSize(limit, lang) }),
    };
  }
  return { ok: true, kind };
}

/** ENEX files carry their own notebook; the others go where the user chose. */
export function takesNotebook(kind: ImportKind): boolean {
  return kind !== 'import_enex';
}

export type ExportScope =
  | { kind: 'notes'; noteIds: readonly string[] }
  | { kind: 'notebook'; notebookId: string }
  | { kind: 'all' };

export function exportFormats(scope: ExportScope): ExportKind[] {
  // A PDF is of notes; the whole account is never a part of it.
  if (scope.kind === 'notes') return EXPORT_KINDS.filter((k) => k !== 'export_account');
  return EXPORT_KINDS.filter((k) => k !== 'export_pdf');
}

export interface ExportRequest {
  kind: ExportKind;
  scope: { notebook_id?: string; note_ids?: string[] };
}

export function exportRequest(kind: ExportKind, scope: ExportScope): ExportRequest {
  if (kind === 'export_account' || scope.kind === 'all') return { kind, scope: {} };
  if (scope.kind === 'notebook') return { kind, scope: { notebook_id: scope.notebookId } };
  return { kind, scope: { note_ids: [...scope.noteIds] } };
}

export function isImport(kind: string): kind is ImportKind {
  return (IMPORT_KINDS as readonly string[]).includes(kind);
}

export function isExport(kind: string): kind is ExportKind {
  return (EXPORT_KINDS as readonly string[]).includes(kind);
}
