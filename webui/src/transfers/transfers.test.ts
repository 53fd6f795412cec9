import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, createServiceClient } from '../data/api';
import { fakeFetch } from '../data/fakeFetch';
import type { PutBytes } from '../files/putBytes';
import { createTransfersApi, ImportRefused, type ImportFile } from './api';
import { dispositionName, downloadTransfer, exportFileName } from './download';
import { checkImportFile, exportFormats, exportRequest, importKindOf, type ExportScope } from './kinds';
import { createFinishWatcher, pollExport, pollTransferList } from './polling';
import { readTransfer, type Transfer } from './records';
import { importTargets } from './targets';
import { errorText, skippedLines } from './texts';

const MiB = 1024 * 1024;
const json = (body: unknown, status = 200) => ({ status, body: JSON.stringify(body) });
const client = (fetch: typeof globalThis.fetch) => createServiceClient('account', { fetch, language: () => 'en' });

function transfer(over: Partial<Transfer> = {}): Transfer {
  return {
    id: 't1',
    kind: 'import_markdown',
    status: 'queued',
    progress: 0,
    fileName: null,
    stats: { notes: null, noteId: null, notebookId: null, skipped: [] },
    error: null,
    createdAt: '2026-12-01T10:00:00.000Z',
    expiresAt: null,
    downloadUrl: null,
    ...over,
  };
}

describe('the kind of an imported file', () => {
  it.each([
    ['Notes.enex', 'import_enex'],
    ['EXPORT.ZIP', 'import_markdown'],
    ['readme.md', 'import_markdown'],
    ['long.Markdown', 'import_markdown'],
    ['page.HTM', 'import_html'],
    ['page.html', 'import_html'],
    ['list.txt', 'import_txt'],
    ['report.docx', 'import_docx'],
    ['letter.rtf', null],
    ['old.doc', null],
    ['backup.tar.gz', null],
    ['zip', null],
    ['trailing.', null],
  ])('%s → %s', (name, kind) => {
    expect(importKindOf(name)).toBe(kind);
  });
});

describe('files refused before any upload', () => {
  it.each([
    ['letter.rtf', 10, '“letter.rtf” — we cannot read this format yet. Use .enex, .md, .zip with Markdown, .html, .txt or .docx.'],
    ['big.md', 50 * MiB + 1, '“big.md” — 50 MB, which is more than 50 MB. Split the file into parts.'],
    ['big.docx', 75 * MiB, '“big.docx” — 75 MB, which is more than 50 MB. Split the file into parts.'],
    ['huge.enex', 2 * 1024 * MiB + 1, '“huge.enex” — 2 GB, which is more than 2 GB. Split the file into parts.'],
  ])('%s of %d bytes', (name, size, text) => {
    expect(checkImportFile(name, size, 'en')).toEqual({ ok: false, text });
  });

  it.each([
    ['edge.md', 50 * MiB],
    ['edge.enex', 2 * 1024 * MiB],
    ['big.enex', 300 * MiB],
  ])('takes %s of %d bytes', (name, size) => {
    expect(checkImportFile(name, size, 'en').ok).toBe(true);
  });

  it('says it in Russian with Russian units', () => {
    const check = checkImportFile('большой.txt', 60 * MiB, 'ru');
    expect(check).toEqual({ ok: false, text: '«большой.txt» — 60 МБ, это больше 50 МБ. Разделите файл на части.' });
  });
});

describe('export formats and requests', () => {
  const notes: ExportScope = { kind: 'notes', noteIds: ['n1', 'n2'] };
  const notebook: ExportScope = { kind: 'notebook', notebookId: 'b1' };
  const all: ExportScope = { kind: 'all' };

  it.each([
    [notes, ['export_markdown', 'export_html', 'export_enex', 'export_pdf']],
    [notebook, ['export_markdown', 'export_html', 'export_enex', 'export_account']],
    [all, ['export_markdown', 'export_html', 'export_enex', 'export_account']],
  ] as const)('offers per scope %#', (scope, kinds) => {
    expect(exportFormats(scope)).toEqual(kinds);
  });

  it.each([
    ['export_enex', notes, { note_ids: ['n1', 'n2'] }],
    ['export_pdf', notes, { note_ids: ['n1', 'n2'] }],
    ['export_markdown', notebook, { notebook_id: 'b1' }],
    ['export_html', all, {}],
    // The whole account is always everything, whatever the dialog was opened for.
    ['export_account', notebook, {}],
  ] as const)('%s %#', (kind, scope, body) => {
    expect(exportRequest(kind, scope)).toEqual({ kind, scope: body });
  });
});

describe('texts of a transfer', () => {
  it.each([
    ['zip_too_large', 'Unpacked, the archive is larger than 200 MB: split it into parts'],
    ['file_encrypted', 'The document is protected with a password: remove it in Word and import again'],
    ['unsupported_export', 'This export format is not supported'],
    ['disk_full', 'disk_full'],
    [null, 'Something went wrong'],
    ['', 'Something went wrong'],
  ])('error %j', (code, text) => {
    expect(errorText(code, 'en')).toBe(text);
  });

  it('lists 50 skipped items, then how many more, reading "parse_failed" for people', () => {
    const items = Array.from({ length: 53 }, (_, i) => ({ title: `Note ${i + 1}`, reason: i === 0 ? 'parse_failed' : 'too_big' }));
    const shown = skippedLines(items, 'en');
    expect(shown.lines).toHaveLength(50);
    expect(shown.lines[0]).toBe('“Note 1” — could not read the content');
    expect(shown.lines[49]).toBe('“Note 50” — too_big');
    expect(shown.more).toBe('and 3 more');
    expect(skippedLines(items.slice(0, 50), 'en').more).toBeNull();
  });
});

describe('reading a transfer record', () => {
  it('fills absent members with their defaults and resolves the download address', () => {
    expect(readTransfer({ id: 'a', kind: 'export_enex', status: 'done', created_at: 'x', download_url: 'files/a.enex' })).toEqual(
      transfer({ id: 'a', kind: 'export_enex', status: 'done', createdAt: 'x', downloadUrl: '/files/a.enex' }),
    );
    const full = readTransfer({
      id: 'b',
      kind: 'import_enex',
      status: 'bogus',
      progress: 140,
      stats: { notes: 3, noteId: 'n', notebookId: 'nb', skipped: [{ title: 'T', reason: 'r' }, 7] },
      download_url: 'https://files.example/x',
    })!;
    expect(full.status).toBe('queued');
    expect(full.progress).toBe(100);
    expect(full.stats).toEqual({ notes: 3, noteId: 'n', notebookId: 'nb', skipped: [{ title: 'T', reason: 'r' }] });
    expect(full.downloadUrl).toBe('https://files.example/x');
    expect(readTransfer({ kind: 'import_enex' })).toBeNull();
  });
});

function file(name: string, size: number): ImportFile & { read: ReturnType<typeof vi.fn> } {
  const read = vi.fn(async () => new ArrayBuffer(size));
  return { name, size, bytes: read, read };
}

describe('importing a file', () => {
  it('refuses an unknown kind without reading the file or calling the service', async () => {
    const { fetch, calls } = fakeFetch(json({}));
    const put = vi.fn<PutBytes>();
    const api = createTransfersApi({ client: client(fetch), language: () => 'en', put });
    const f = file('letter.rtf', 10);
    await expect(api.startImport(f, 'nb', () => {})).rejects.toBeInstanceOf(ImportRefused);
    expect(calls).toHaveLength(0);
    expect(put).not.toHaveBeenCalled();
    expect(f.read).not.toHaveBeenCalled();
  });

  it('asks where to upload, sends the bytes with progress held below 100, then starts the job', async () => {
    const { fetch, calls } = fakeFetch(
      json({ upload_url: '/api/transfers/upload/k1', input_key: 'k1' }),
      json({ transfer: { id: 't9', status: 'queued' } }),
    );
    const put = vi.fn<PutBytes>(async (_url, body, _mime, onProgress) => {
      for (const sent of [0, 10, 33, 50, 99.9, 100]) onProgress((sent / 100) * body.byteLength, body.byteLength);
      return { status: 200 };
    });
    const api = createTransfersApi({ client: client(fetch), language: () => 'en', put });
    const progress: number[] = [];
    // A long name is cut at 255 characters without splitting the emoji at the cut.
    const name = `${'a'.repeat(254)}😀😀.md`;
    const started = await api.startImport(file(name, 1000), 'nb1', (p) => progress.push(p));

    expect(calls.map((c) => c.url)).toEqual(['/api/transfers/upload-url', '/api/transfers']);
    const clipped = `${'a'.repeat(254)}😀`;
    expect(JSON.parse(String(calls[0]!.init.body))).toEqual({ size: 1000, file_name: clipped });
    expect(put.mock.calls[0]![0]).toBe('/api/transfers/upload/k1');
    expect(put.mock.calls[0]![1]).toBeInstanceOf(ArrayBuffer);
    expect(put.mock.calls[0]![2]).toBe('application/octet-stream');
    expect(JSON.parse(String(calls[1]!.init.body))).toEqual({
      kind: 'import_markdown',
      input_key: 'k1',
      scope: { file_name: clipped, notebook_id: 'nb1' },
    });
    expect(progress).toEqual([0, 10, 33, 50, 99, 100]);
    expect(started).toMatchObject({ id: 't9', kind: 'import_markdown', status: 'queued' });
  });

  it('sends no notebook with an ENEX file, which makes its own', async () => {
    const { fetch, calls } = fakeFetch(json({ upload_url: 'https://up.example/k', input_key: 'k' }), json({ transfer: { id: 't' } }));
    const put = vi.fn<PutBytes>(async () => ({ status: 201 }));
    const api = createTransfersApi({ client: client(fetch), language: () => 'en', put });
    await api.startImport(file('Export.ENEX', 5), 'nb1', () => {});
    expect(put.mock.calls[0]![0]).toBe('https://up.example/k');
    expect(JSON.parse(String(calls[1]!.init.body))).toEqual({ kind: 'import_enex', input_key: 'k', scope: { file_name: 'Export.ENEX' } });
  });

  it.each([
    ['a refused upload', json({ upload_url: '/u', input_key: 'k' }), 500, 'The file could not be sent'],
    ['an answer without an address', json({ input_key: 'k' }), 200, 'The service gave an answer that could not be used'],
    ['a service error', json({ error: 'file_too_large', message: 'Too big' }, 413), 200, 'Too big'],
  ])('stops at %s without starting a job', async (_case, first, putStatus, message) => {
    const { fetch, calls } = fakeFetch(first, json({ transfer: { id: 't' } }));
    const put = vi.fn<PutBytes>(async () => ({ status: putStatus }));
    const api = createTransfersApi({ client: client(fetch), language: () => 'en', put });
    await expect(api.startImport(file('a.txt', 5), null, () => {})).rejects.toThrow(message);
    expect(calls.map((c) => c.url)).not.toContain('/api/transfers');
  });

  it('lists transfers and reads one, skipping records without an id', async () => {
    const { fetch, calls } = fakeFetch(json({ transfers: [{ id: 'a', status: 'done' }, { status: 'done' }] }), json({ transfer: { id: 'x/y' } }));
    const api = createTransfersApi({ client: client(fetch), language: () => 'en' });
    expect((await api.list()).map((t) => t.id)).toEqual(['a']);
    await api.get('x/y');
    expect(calls[1]!.url).toBe('/api/transfers/x%2Fy');
  });

  it('starts an export and raises the service error', async () => {
    const { fetch, calls } = fakeFetch(json({ transfer: { id: 'e1' } }), json({ error: 'unsupported_export' }, 400));
    const api = createTransfersApi({ client: client(fetch), language: () => 'en' });
    expect((await api.startExport('export_enex', { kind: 'notebook', notebookId: 'b' })).id).toBe('e1');
    expect(JSON.parse(String(calls[0]!.init.body))).toEqual({ kind: 'export_enex', scope: { notebook_id: 'b' } });
    const error = await api.startExport('export_pdf', { kind: 'notes', noteIds: ['n'] }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).code).toBe('unsupported_export');
  });
});

describe('polling', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('reads the list every 1.5 s while anything waits or runs, and stops when all are finished', async () => {
    const lists = [[transfer({ status: 'queued' })], [transfer({ status: 'running' })], [transfer({ status: 'done' })]];
    const load = vi.fn(async () => lists.shift() ?? []);
    const onList = vi.fn();
    const poller = pollTransferList({ load, onList, onError: () => {} });
    await vi.advanceTimersByTimeAsync(0);
    expect(load).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1_499);
    expect(load).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(load).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(load).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(load).toHaveBeenCalledTimes(3);
    expect(onList).toHaveBeenLastCalledWith([transfer({ status: 'done' })]);
    // A start elsewhere on the tab wakes it up again.
    poller.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(load).toHaveBeenCalledTimes(4);
    poller.stop();
  });

  it('reads once more when asked during a read, and never after stopping', async () => {
    let release!: (list: Transfer[]) => void;
    const load = vi.fn(() => new Promise<Transfer[]>((r) => (release = r)));
    const onList = vi.fn();
    const poller = pollTransferList({ load, onList, onError: () => {} });
    poller.refresh();
    poller.refresh();
    release([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(load).toHaveBeenCalledTimes(2);
    poller.stop();
    release([transfer({ status: 'running' })]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(load).toHaveBeenCalledTimes(2);
    expect(onList).toHaveBeenCalledTimes(1);
  });

  it('tells once about an import that finished after being seen running or started here', () => {
    const watcher = createFinishWatcher();
    watcher.watch('mine');
    expect(watcher.finished([transfer({ id: 'old', status: 'done' }), transfer({ id: 'run', status: 'running' })])).toEqual([]);
    const done = [
      transfer({ id: 'mine', status: 'done' }),
      transfer({ id: 'run', status: 'done' }),
      transfer({ id: 'old', status: 'done' }),
    ];
    expect(watcher.finished(done).map((t) => t.id)).toEqual(['mine', 'run']);
    expect(watcher.finished(done)).toEqual([]);
    // Failures and exports are not "Import finished".
    watcher.watch('f');
    watcher.watch('e');
    expect(watcher.finished([transfer({ id: 'f', status: 'failed' }), transfer({ id: 'e', kind: 'export_enex', status: 'done' })])).toEqual([]);
  });

  it('reads a single export every second until it is done or failed', async () => {
    for (const last of ['done', 'failed'] as const) {
      const states = [transfer({ status: 'queued' }), transfer({ status: 'running', progress: 40 }), transfer({ status: last })];
      const get = vi.fn(async () => states.shift()!);
      const onUpdate = vi.fn();
      const result = pollExport('t1', { get, onUpdate });
      await vi.advanceTimersByTimeAsync(999);
      expect(get).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(3_000);
      await expect(result).resolves.toMatchObject({ status: last });
      expect(get).toHaveBeenCalledTimes(3);
      expect(onUpdate).toHaveBeenCalledTimes(3);
    }
  });

  it('stops reading the export when the dialog closes, and fails with a failed read', async () => {
    const get = vi.fn(async () => transfer({ status: 'running' }));
    const stop = new AbortController();
    const result = pollExport('t1', { get, signal: stop.signal });
    await vi.advanceTimersByTimeAsync(2_000);
    stop.abort();
    await expect(result).rejects.toThrow();
    const calls = get.mock.calls.length;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(get).toHaveBeenCalledTimes(calls);

    const failing = pollExport('t1', { get: async () => Promise.reject(new Error('offline')) });
    const caught = expect(failing).rejects.toThrow('offline');
    await vi.advanceTimersByTimeAsync(1_000);
    await caught;
  });
});

describe('downloading an export', () => {
  const deps = (fresh: Transfer, fetch = fakeFetch({ status: 200, body: 'PK' }).fetch) => {
    const save = vi.fn();
    return { save, deps: { get: vi.fn(async () => fresh), fetch, save, language: () => 'en' as const } };
  };

  it('reads the transfer again and saves what its address gives', async () => {
    const { fetch, calls } = fakeFetch({ status: 200, body: 'PK' });
    const { save, deps: d } = deps(transfer({ kind: 'export_markdown', status: 'done', downloadUrl: '/api/transfers/t1/file' }), fetch);
    await downloadTransfer('t1', d);
    expect(d.get).toHaveBeenCalledWith('t1');
    expect(calls[0]!.url).toBe('/api/transfers/t1/file');
    expect(save.mock.calls[0]![1]).toBe('fernquill-export-2026-12-01.zip');
    expect(await (save.mock.calls[0]![0] as Blob).text()).toBe('PK');
  });

  it.each([
    ['no address', transfer({ status: 'done' }), { status: 200 }, 'The link is not available'],
    ['an expired file', transfer({ status: 'expired', downloadUrl: '/x' }), { status: 200 }, 'The file was deleted after 7 days. Export again.'],
    ['a file gone meanwhile', transfer({ status: 'done', downloadUrl: '/x' }), { status: 404 }, 'The link is not available'],
    ['a failed fetch', transfer({ status: 'done', downloadUrl: '/x' }), { status: 500 }, 'The file could not be downloaded'],
  ])('says so for %s', async (_case, fresh, answer, text) => {
    const { save, deps: d } = deps(fresh, fakeFetch(answer).fetch);
    await expect(downloadTransfer('t1', d)).rejects.toThrow(text);
    expect(save).not.toHaveBeenCalled();
  });

  it.each([
    [`attachment; filename*=UTF-8''Travel%20notes.zip`, 'Travel notes.zip'],
    ['attachment; filename="plain.enex"', 'plain.enex'],
    [`attachment; filename*=UTF-8''..%2F..%2Fevil.zip`, 'evil.zip'],
    [`attachment; filename*=UTF-8''%E0%A4%A`, null],
    ['attachment', null],
    [null, null],
  ])('takes the saved name from %j', (header, name) => {
    expect(dispositionName(header)).toBe(name);
  });

  it('names the file after the service when it gave a name', () => {
    expect(exportFileName({ kind: 'export_enex', fileName: 'Travel.enex', createdAt: '' })).toBe('Travel.enex');
    expect(exportFileName({ kind: 'export_pdf', fileName: null, createdAt: '2026-01-02T00:00:00Z' })).toBe('fernquill-export-2026-01-02.pdf');
  });
});

describe('notebooks to import into', () => {
  it('offers the own notebooks, the default first, then by name', () => {
    const nb = (id: string, name: string, ownerId = 'me', isDefault = false) => ({ id, name, ownerId, isDefault, stack: null, createdAt: '', updatedAt: '' });
    const list = [nb('b', 'beta'), nb('z', 'Zeta', 'me', true), nb('s', 'Shared', 'other'), nb('a', 'Alpha'), nb('n10', 'Notes 10'), nb('n9', 'Notes 9')];
    const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
    expect(importTargets(list, 'me', collator).map((n) => n.id)).toEqual(['z', 'a', 'b', 'n9', 'n10']);
  });
});
