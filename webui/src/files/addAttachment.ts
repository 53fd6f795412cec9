// Registering a file with the service and sending its bytes. The attachments row is written by
// the service and reaches the local database by sync; this returns what it will hold.
import { ApiError, resolveServiceUrl, segment, type ServiceClient } from '../data/api';
import { ValidationError } from '../data/errors';
import type { Attachment } from '../data/records';
import { formatSize, NOTE_LIMIT } from '../editor/size';
import { getLanguage } from '../i18n/language';
import { t } from '../i18n/texts';
import { isImageType, type FileToAdd } from './fileType';
import { putWithProgress, type PutBytes } from './putBytes';
import type { UploadTracker } from './uploadTracker';

export interface AddAttachmentOptions {
  key?: string;
  onProgress?(percent: number): void;
  retry?(): void;
}

/** The file does not fit into its note: the user's to fix, not an upload failure. */
export class NoteLimitError extends ValidationError {
  constructor() {
    super('note', t('files.noteLimit', { limit: formatSize(NOTE_LIMIT, getLanguage()) }));
  }
}

export interface AttachmentDeps {
  client: Pick<ServiceClient, 'post'>;
  tracker: UploadTracker;
  /** Bytes the note holds now: its content and its attachments. */
  noteBytes(noteId: string): number;
  /** Whether the note's own creation still waits in the upload queue. */
  noteQueued(noteId: string): Promise<boolean>;
  put?: PutBytes;
  newKey?(): string;
  now?(): Date;
  queuePollMs?: number;
  queueWaitMs?: number;
  limit?: number;
}

export type AddAttachment = (noteId: string, file: FileToAdd, options?: AddAttachmentOptions) => Promise<Attachment>;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function createAddAttachment(deps: AttachmentDeps): AddAttachment {
  const put = deps.put ?? putWithProgress;
  const limit = deps.limit ?? NOTE_LIMIT;
  const pollMs = deps.queuePollMs ?? 250;
  const waitMs = deps.queueWaitMs ?? 30_000;

  return async (noteId, file, options = {}) => {
    if (deps.noteBytes(noteId) + file.sizeBytes > limit) throw new NoteLimitError();
    const key = options.key ?? deps.newKey?.() ?? crypto.randomUUID();
    const tracked = deps.tracker.start({ key, noteId, fileName: file.fileName, sizeBytes: file.sizeBytes, retry: options.retry });
    const report = (percent: number) => {
      tracked.progress(percent);
      options.onProgress?.(percent);
    };
    try {
      // The service must know the note before it takes a file for it.
      const until = Date.now() + waitMs;
      if (await deps.noteQueued(noteId)) {
        tracked.waiting(true);
        while (Date.now() < until && (await deps.noteQueued(noteId))) await sleep(pollMs);
        tracked.waiting(false);
      }
      let answer: Record<string, unknown>;
      try {
        answer = await deps.client.post('/api/attachments/presign', {
          note_id: noteId,
          sha256: file.sha256,
          size: file.sizeBytes,
          mime: file.mime,
          file_name: file.fileName,
          width: file.width,
          height: file.height,
        });
      } catch (error) {
        if (error instanceof ApiError && error.status === 402 && error.body.kind === 'noteBytes') throw new NoteLimitError();
        throw error;
      }
      const id = typeof answer.attachment_id === 'string' ? answer.attachment_id : '';
      if (id === '') throw new Error(t('files.badAnswer'));
      if (typeof answer.upload_url === 'string' && answer.upload_url !== '') {
        let last = -1;
        // Read only now, and handed to the PUT: a retry reads the file again.
        const sent = await put(resolveServiceUrl(answer.upload_url), await file.bytes.arrayBuffer(), file.mime, (done, total) => {
          const percent = Math.min(99, Math.floor((done / Math.max(1, total)) * 100));
          if (percent !== last) report((last = percent));
        });
        if (sent.status < 200 || sent.status > 299) throw new ApiError(sent.status, 'upload', t('files.uploadFailed'));
        await deps.client.post(`/api/attachments/${segment(id)}/complete`, {});
      }
      report(100);
      tracked.done();
      return {
        id,
        noteId,
        sha256: file.sha256,
        mime: file.mime,
        sizeBytes: file.sizeBytes,
        fileName: file.fileName,
        width: file.width,
        height: file.height,
        isInline: isImageType(file.mime),
        status: 'ready',
        extractedText: null,
        dataUrl: `/api/attachments/${id}/raw`,
        createdAt: (deps.now?.() ?? new Date()).toISOString(),
      };
    } catch (error) {
      if (error instanceof NoteLimitError) tracked.dropped();
      else tracked.failed(error);
      throw error;
    }
  };
}
