import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../data/api';
import { createAddAttachment, NoteLimitError, type AttachmentDeps } from './addAttachment';
import { settleType, type FileToAdd } from './fileType';
import { createUploadTracker, type UploadsView } from './uploadTracker';

const FILE: FileToAdd = {
  fileName: 'report.pdf',
  mime: 'application/pdf',
  sizeBytes: 1000,
  sha256: 'a'.repeat(64),
  width: null,
  height: null,
  bytes: new Blob([new Uint8Array(1000)]),
};

function setup(answer: (path: string) => Record<string, unknown> | Error, overrides: Partial<AttachmentDeps> = {}) {
  const views: UploadsView[] = [];
  const tracker = createUploadTracker({ publish: (v) => views.push(v) });
  const posts: string[] = [];
  const put = vi.fn(async (_url: string, _body: ArrayBuffer, _mime: string, progress: (s: number, t: number) => void) => {
    for (const sent of [0, 10, 333, 500, 999, 1000]) progress(sent, 1000);
    return { status: 200 };
  });
  const add = createAddAttachment({
    client: {
      post: async (path: string) => {
        posts.push(path);
        const a = answer(path);
        if (a instanceof Error) throw a;
        return a;
      },
    },
    tracker,
    noteBytes: () => 0,
    noteQueued: async () => false,
    put,
    queuePollMs: 1,
    ...overrides,
  });
  return { add, tracker, views, posts, put };
}

const presigned = (path: string) =>
  path.endsWith('/presign') ? { attachment_id: 'att1', upload_url: '/files/upload/att1?t=x' } : {};

describe('addAttachment', () => {
  it('presigns, puts with progress capped at 99, completes, then reports 100', async () => {
    const { add, posts, put, views } = setup(presigned);
    const percents: number[] = [];
    const record = await add('n1', FILE, { onProgress: (p) => percents.push(p) });
    expect(posts).toEqual(['/api/attachments/presign', '/api/attachments/att1/complete']);
    expect(put.mock.calls[0]![0]).toBe('/files/upload/att1?t=x');
    expect(put.mock.calls[0]![2]).toBe('application/pdf');
    expect(percents).toEqual([0, 1, 33, 50, 99, 100]);
    expect(record).toMatchObject({ id: 'att1', noteId: 'n1', status: 'ready', dataUrl: '/api/attachments/att1/raw', isInline: false });
    expect(views.at(-1)).toEqual({ files: [], lastError: null });
  });

  it('uploads nothing and completes nothing when the service already holds the bytes', async () => {
    const { add, posts, put } = setup((path) => (path.endsWith('/presign') ? { attachment_id: 'att2' } : {}));
    const percents: number[] = [];
    await add('n1', FILE, { onProgress: (p) => percents.push(p) });
    expect(put).not.toHaveBeenCalled();
    expect(posts).toEqual(['/api/attachments/presign']);
    expect(percents).toEqual([100]);
  });

  it.each([
    ['a 402 noteBytes from presign', () => setup(() => new ApiError(402, 'note_limit', 'too big', { kind: 'noteBytes' }))],
    ['a file that cannot fit before asking', () => setup(presigned, { noteBytes: () => 200 * 1024 * 1024 - 10 })],
  ])('turns %s into the note-limit error without a queue error', async (_name, make) => {
    const { add, views, tracker } = make();
    await expect(add('n1', FILE, { key: 'k', retry: () => {} })).rejects.toBeInstanceOf(NoteLimitError);
    expect(tracker.state('k')).toBeNull();
    expect(views.at(-1)?.lastError ?? null).toBeNull();
  });

  it('keeps a failed upload with a retry action and names the file in the error', async () => {
    const { add, put, tracker } = setup(presigned);
    put.mockResolvedValueOnce({ status: 500 });
    const retry = vi.fn();
    await expect(add('n1', FILE, { key: 'k', retry })).rejects.toThrow('Upload failed');
    expect(tracker.state('k')).toBe('failed');
    expect(tracker.view().lastError?.message).toBe('Could not upload “report.pdf”');
    tracker.retryFailed();
    expect(retry).toHaveBeenCalledOnce();
    expect(tracker.view()).toEqual({ files: [], lastError: null });
  });

  it('reads the file only when its PUT starts, and anew for a retry after the body was handed over', async () => {
    const content = new Uint8Array(1000).map((_, i) => i & 0xff);
    const file: FileToAdd = { ...FILE, bytes: new Blob([content]) };
    const reads = vi.spyOn(file.bytes, 'arrayBuffer');
    const sent: Uint8Array[] = [];
    const { add, put } = setup(presigned);
    put.mockImplementation(async (_url, body) => {
      expect(reads).toHaveBeenCalledTimes(sent.length + 1);
      sent.push(new Uint8Array(body.slice(0)));
      structuredClone(body, { transfer: [body] }); // the request takes the buffer, as the real PUT does
      return { status: sent.length === 1 ? 503 : 200 };
    });
    await expect(add('n1', file)).rejects.toThrow('Upload failed');
    await add('n1', file);
    expect(sent).toEqual([content, content]);
  });

  it('reads nothing when the service already holds the bytes', async () => {
    const file: FileToAdd = { ...FILE, bytes: new Blob([new Uint8Array(10)]) };
    const reads = vi.spyOn(file.bytes, 'arrayBuffer');
    const { add } = setup((path) => (path.endsWith('/presign') ? { attachment_id: 'att2' } : {}));
    await add('n1', file);
    expect(reads).not.toHaveBeenCalled();
  });

  it('drops a failed upload without a retry action but keeps the error', async () => {
    const { add, tracker } = setup(() => new ApiError(403, 'forbidden', 'No access'));
    await expect(add('n1', FILE, { key: 'k' })).rejects.toThrow('No access');
    expect(tracker.view().files).toEqual([]);
    expect(tracker.view().lastError?.reason).toBe('No access (403)');
  });

  it('fails clearly on a presign answer without an attachment id', async () => {
    const { add, put } = setup(() => ({ upload_url: '/files/upload/x' }));
    await expect(add('n1', FILE)).rejects.toThrow('The service gave no address for the file');
    expect(put).not.toHaveBeenCalled();
  });

  it('waits while the note itself is still queued, showing the entry as waiting', async () => {
    let queued = 3;
    const states: (string | undefined)[] = [];
    const { add, tracker } = setup(presigned, { noteQueued: async () => queued-- > 0 });
    tracker.subscribe(() => states.push(tracker.view().files[0]?.state));
    await add('n1', FILE, { key: 'k' });
    expect(states).toContain('waiting');
    expect(queued).toBeLessThan(0);
  });
});

describe('upload tracker', () => {
  it('publishes progress only when the whole percentage moves', () => {
    const views: UploadsView[] = [];
    const tracker = createUploadTracker({ publish: (v) => views.push(v) });
    const upload = tracker.start({ key: 'k', noteId: 'n', fileName: 'a', sizeBytes: 1 });
    for (const p of [0.2, 0.9, 1.1, 1.7, 2]) upload.progress(p);
    expect(views.map((v) => v.files[0]?.percent)).toEqual([0, 1, 2]);
  });
});

describe('settleType', () => {
  it.each([
    ['book.EPUB', 'application/octet-stream', 'application/epub+zip'],
    ['book.epub', '', 'application/epub+zip'],
    ['book.epub', 'application/X-ZIP', 'application/epub+zip'],
    ['book.epub', 'text/plain', 'text/plain'],
    ['archive.zip', 'application/zip', 'application/zip'],
    ['blob', '', 'application/octet-stream'],
  ])('%s as %s is %s', (name, given, settled) => {
    expect(settleType(name, given)).toBe(settled);
  });
});
