// The service calls of imports and exports, and the import of one file: the checks, the upload
// with its progress, and the start of the job.
import { ApiError, resolveServiceUrl, segment, type ServiceClient } from '../data/api';
import { putWithProgress, type PutBytes } from '../files/putBytes';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';
import { checkImportFile, exportRequest, takesNotebook, type ExportKind, type ExportScope } from './kinds';
import { TransferProblem } from './problem';
import { readTransfer, type Transfer } from './records';

/** A file refused before anything was sent: the text says why. */
export class ImportRefused extends TransferProblem {}

/** What an import needs of a file; the bytes are read only once the checks have passed. */
export interface ImportFile {
  name: string;
  size: number;
  bytes(): Promise<ArrayBuffer>;
}

export interface TransfersApi {
  list(): Promise<Transfer[]>;
  get(id: string): Promise<Transfer>;
  /** Raises ImportRefused for a file of the wrong kind or size, before any call. */
  startImport(file: ImportFile, notebookId: string | null, onProgress: (percent: number) => void): Promise<Transfer>;
  startExport(kind: ExportKind, scope: ExportScope): Promise<Transfer>;
}

export interface TransfersDeps {
  client: Pick<ServiceClient, 'get' | 'post'>;
  language(): Language;
  put?: PutBytes;
}

const NAME_LIMIT = 255;

/** The first 255 characters, never half of one. */
export function clippedName(name: string): string {
  const chars = Array.from(name);
  return chars.length <= NAME_LIMIT ? name : chars.slice(0, NAME_LIMIT).join('');
}

/** A started transfer: the service may answer with the whole record or with its id alone. */
function startedTransfer(answer: Record<string, unknown>, kind: string, fileName: string | null, lang: Language): Transfer {
  const value = typeof answer.transfer === 'object' && answer.transfer !== null ? (answer.transfer as Record<string, unknown>) : {};
  const record = readTransfer({ kind, file_name: fileName, created_at: new Date().toISOString(), ...value });
  if (!record) throw new TransferProblem(translate(lang, 'transfers.badAnswer'));
  return record;
}

export function createTransfersApi(deps: TransfersDeps): TransfersApi {
  const put = deps.put ?? putWithProgress;
  return {
    async list() {
      const answer = await deps.client.get('/api/transfers');
      const list = Array.isArray(answer.transfers) ? answer.transfers : [];
      return list.map(readTransfer).filter((t): t is Transfer => t !== null);
    },

    async get(id) {
      const answer = await deps.client.get(`/api/transfers/${segment(id)}`);
      const transfer = readTransfer(answer.transfer);
      if (!transfer) throw new TransferProblem(translate(deps.language(), 'transfers.badAnswer'));
      return transfer;
    },

    async startImport(file, notebookId, onProgress) {
      const lang = deps.language();
      const check = checkImportFile(file.name, file.size, lang);
      if (!check.ok) throw new ImportRefused(check.text);
      const fileName = clippedName(file.name);
      const target = await deps.client.post('/api/transfers/upload-url', { size: file.size, file_name: fileName });
      const uploadUrl = typeof target.upload_url === 'string' ? target.upload_url : '';
      const inputKey = typeof target.input_key === 'string' ? target.input_key : '';
      if (uploadUrl === '' || inputKey === '') throw new TransferProblem(translate(lang, 'transfers.badAnswer'));

      let last = 0;
      onProgress(0);
      const sent = await put(resolveServiceUrl(uploadUrl), await file.bytes(), 'application/octet-stream', (done, total) => {
        // Sent is not yet stored: 100 waits for the service's answer.
        const percent = Math.min(99, Math.floor((done / Math.max(1, total)) * 100));
        if (percent !== last) onProgress((last = percent));
      });
      if (sent.status < 200 || sent.status > 299) throw new ApiError(sent.status, 'upload', translate(lang, 'transfers.uploadFailed'));

      const scope: { file_name: string; notebook_id?: string } = { file_name: fileName };
      if (notebookId !== null && takesNotebook(check.kind)) scope.notebook_id = notebookId;
      const answer = await deps.client.post('/api/transfers', { kind: check.kind, input_key: inputKey, scope });
      onProgress(100);
      return startedTransfer(answer, check.kind, fileName, lang);
    },

    async startExport(kind, scope) {
      const answer = await deps.client.post('/api/transfers', exportRequest(kind, scope));
      return startedTransfer(answer, kind, null, deps.language());
    },
  };
}
