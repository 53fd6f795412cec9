import { describe, expect, it } from 'vitest';
import { createUploadJournal, UPLOAD_JOURNAL_KEY } from './uploadJournal';
import { createUploadTracker } from './uploadTracker';

function memoryStorage() {
  const values = new Map<string, string>();
  return { getItem: (k: string) => values.get(k) ?? null, setItem: (k: string, v: string) => void values.set(k, v), values };
}

const entry = (key: string) => ({ key, noteId: 'n1', fileName: `${key}.pdf`, sizeBytes: 10, retry: () => {} });

describe('uploads cut off with the page', () => {
  it('come back failed after a restart, for the same user only, without a retry', () => {
    const storage = memoryStorage();
    const before = createUploadTracker({ journal: createUploadJournal(storage, 'u1') });
    const running = before.start(entry('cut'));
    running.progress(40);
    before.start(entry('sent')).done();
    before.start(entry('refused')).dropped();
    before.start({ ...entry('image'), retry: undefined }).progress(10); // an image has no card yet

    const after = createUploadTracker({ journal: createUploadJournal(storage, 'u1') });
    expect(after.view().files).toEqual([{ key: 'cut', noteId: 'n1', fileName: 'cut.pdf', sizeBytes: 10, percent: 0, state: 'failed' }]);
    expect(after.view().lastError).toMatchObject({ message: 'Could not upload “cut.pdf”', retryable: false });
    expect(after.view().lastError?.reason).toMatch(/choose the file again/);
    // Nothing to restart: the entry stays until its card is gone or its file is given again.
    after.retryFailed();
    expect(after.view().files.map((f) => f.key)).toEqual(['cut']);

    expect(createUploadTracker({ journal: createUploadJournal(storage, 'u2') }).view().files).toEqual([]);
  });

  it('leave when the file is given again and sent, or when the card is removed', () => {
    const storage = memoryStorage();
    createUploadTracker({ journal: createUploadJournal(storage, 'u1') }).start(entry('a'));
    createUploadTracker({ journal: createUploadJournal(storage, 'u1') }).start(entry('b'));

    const tracker = createUploadTracker({ journal: createUploadJournal(storage, 'u1') });
    expect(tracker.view().files.map((f) => f.key)).toEqual(['a', 'b']);
    tracker.start(entry('a')).done();
    expect(tracker.view().lastError).not.toBeNull(); // 'b' is still cut off
    tracker.forget('b');
    expect(tracker.view()).toEqual({ files: [], lastError: null });
    expect(createUploadTracker({ journal: createUploadJournal(storage, 'u1') }).view().files).toEqual([]);
  });

  it('read a damaged or foreign entry as none', () => {
    for (const stored of ['{', '[]', JSON.stringify({ user: 'u1', entries: [{ key: 1 }] }), JSON.stringify({ user: 'u1' })]) {
      const storage = memoryStorage();
      storage.setItem(UPLOAD_JOURNAL_KEY, stored);
      expect(createUploadJournal(storage, 'u1').list()).toEqual([]);
    }
  });
});
