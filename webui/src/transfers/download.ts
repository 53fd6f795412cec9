// Saving a finished export. The record is read again first (the address may have changed or
// lapsed); the bytes then go through a blob: address, since the desktop web view cannot
// download from the app's own scheme.
import { NetworkError } from '../data/api';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';
import { TransferProblem } from './problem';
import type { Transfer } from './records';

/** The file cannot be had any more: no address, or it was deleted. */
export class DownloadUnavailable extends TransferProblem {}

export interface DownloadDeps {
  get(id: string): Promise<Transfer>;
  fetch?: typeof fetch;
  save(blob: Blob, fileName: string): void;
  language(): Language;
}

const EXTENSIONS: Readonly<Record<string, string>> = {
  export_markdown: '.zip',
  export_html: '.zip',
  export_enex: '.enex',
  export_pdf: '.pdf',
  export_account: '.zip',
};

/** The name the saved file gets: the service's when it gave one, else one made from the kind. */
export function exportFileName(transfer: Pick<Transfer, 'kind' | 'fileName' | 'createdAt'>): string {
  if (transfer.fileName) return transfer.fileName;
  const day = /^\d{4}-\d{2}-\d{2}/.exec(transfer.createdAt)?.[0] ?? new Date().toISOString().slice(0, 10);
  return `fernquill-export-${day}${EXTENSIONS[transfer.kind] ?? ''}`;
}

/** The file name an answer's content-disposition gives, if any; only its last path part. */
export function dispositionName(header: string | null): string | null {
  if (!header) return null;
  let name: string | null = null;
  const extended = /filename\*\s*=\s*(?:UTF-8|utf-8)''([^;]+)/.exec(header);
  if (extended) {
    try {
      name = decodeURIComponent(extended[1]!.trim());
    } catch {
      name = null;
    }
  }
  if (name === null) name = /filename\s*=\s*"([^"]*)"/.exec(header)?.[1] ?? /filename\s*=\s*([^;\s]+)/.exec(header)?.[1] ?? null;
  // A name is a name, not a place to save to.
  const base = name?.split(/[\\/]/).pop()?.trim() ?? '';
  return base === '' || base === '.' || base === '..' ? null : base;
}

export async function downloadTransfer(id: string, deps: DownloadDeps): Promise<Transfer> {
  const lang = deps.language();
  const fresh = await deps.get(id);
  if (fresh.status === 'expired') throw new DownloadUnavailable(translate(lang, 'transfers.expired'));
  if (fresh.downloadUrl === null) throw new DownloadUnavailable(translate(lang, 'transfers.noLink'));
  let answer: Response;
  try {
    answer = await (deps.fetch ?? fetch)(fresh.downloadUrl, { credentials: 'include' });
  } catch (error) {
    throw new NetworkError(false, error);
  }
  if (answer.status === 404 || answer.status === 410) throw new DownloadUnavailable(translate(lang, 'transfers.noLink'));
  if (!answer.ok) throw new TransferProblem(translate(lang, 'transfers.downloadFailed'));
  deps.save(await answer.blob(), dispositionName(answer.headers.get('content-disposition')) ?? exportFileName(fresh));
  return fresh;
}
