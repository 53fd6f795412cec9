import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startService } from '../src/service.js';
import { liveWorkers } from '../src/transfers/import/enexPipeline.js';
import { enexTestHooks } from '../src/transfers/import/enexThreads.js';
import { signUp, startTestService, type Account, type TestService } from './helpers.js';
import { importFile, storedDoc, upload, type TransferJson } from './transferHelpers.js';
import { docxOf, handZip, zipOf } from './zipFixtures.js';

let svc: TestService;
let ann: Account;

beforeAll(async () => {
  svc = await startTestService();
  ann = await signUp(svc, 'Ann');
});
afterAll(async () => {
  await svc.stop();
});

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
const md5 = (b: Buffer) => crypto.createHash('md5').update(b).digest('hex');
const sha256 = (b: Buffer) => crypto.createHash('sha256').update(b).digest('hex');

/** An export laid out as desktop note programs write them: doctype, ENML in CDATA, wrapped base64. */
function enexNote(title: string, enml: string, extra = ''): string {
  return (
    `<note><title>${title}</title><content><![CDATA[<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n` +
    `<!DOCTYPE en-note SYSTEM "note.dtd">\n<en-note>${enml}</en-note>]]></content>` +
    `<created>20210314T092653Z</created><updated>20220102T030405Z</updated>${extra}</note>`
  );
}

function enexFile(notes: string[], doctype = '<!DOCTYPE en-export SYSTEM "export.dtd">'): string {
  return `<?xml version="1.0" encoding="UTF-8"?>\n${doctype}\n<en-export export-date="20220102T030405Z" application="Notes/Windows" version="10.0">\n${notes.join('\n')}\n</en-export>\n`;
}

function resource(bytes: Buffer, mime: string, fileName: string): string {
  const b64 = bytes.toString('base64').replace(/.{76}/g, '$&\n');
  return (
    `<resource><data encoding="base64">\n${b64}\n</data><mime>${mime}</mime><width>1</width><height>1</height>` +
    `<recognition><![CDATA[<?xml version="1.0"?><recoIndex/>]]></recognition>` +
    `<resource-attributes><file-name>${fileName}</file-name><source-url>file:///C:/x</source-url></resource-attributes></resource>`
  );
}

describe('ENEX import', () => {
  it('brings notes with their files, tags, dates and searchable text into a new notebook', async () => {
    const pdf = Buffer.from('%PDF-1.4\n% not really a pdf\n');
    const file = enexFile([
      enexNote(
        'Trip &amp; plans',
        `<div>Pack the <b>tent</b></div><div><br/></div><div><en-todo checked="true"/>book train</div><div><en-todo/>buy map</div>` +
          `<div><en-media type="image/png" hash="${md5(PNG)}"/></div><en-media type="application/pdf" hash="${md5(pdf)}"/>`,
        `<tag>travel</tag><tag>Summer</tag><note-attributes><author>Ann</author><source-url>https://example.org/a</source-url></note-attributes>` +
          resource(PNG, 'image/png', 'dot.png') + resource(pdf, 'application/pdf', 'ticket.pdf'),
      ),
      enexNote('Second', '<div>plain</div>', '<tag>travel</tag>'),
    ]);
    const t = await importFile(svc, ann, 'import_enex', Buffer.from(file), 'Holidays.enex');
    expect(t).toMatchObject({ status: 'done', error: null, stats: { notes: 2, skipped: [] } });
    const { store } = svc.app;
    expect(store.get('notebooks', t.stats.notebookId!)).toMatchObject({ name: 'Holidays', owner_id: ann.user.id, is_default: 0 });
    const note = store.get('notes', t.stats.noteId!)!;
    expect(note).toMatchObject({
      title: 'Trip & plans', notebook_id: t.stats.notebookId, created_at: '2021-03-14T09:26:53.000Z',
      updated_at: '2022-01-02T03:04:05.000Z', author: 'Ann', source_url: 'https://example.org/a',
      plain_text: 'Pack the tent book train buy map', has_todo_open: 1, has_todo_done: 1,
    });
    // Written as sync ops of the user's bucket, so that their devices receive it at once.
    const ops = svc.app.db
      .prepare<[string, string], { object_type: string }>("SELECT DISTINCT object_type FROM ops WHERE op = 'PUT' AND (object_id = ? OR data LIKE '%' || ? || '%')")
      .all(note.id, note.id)
      .map((o) => o.object_type)
      .sort();
    expect(ops).toEqual(['attachments', 'note_tags', 'note_updates', 'notes']);
    const tags = store.where('tags', 'owner_id', ann.user.id).map((x) => x.name).sort();
    expect(tags).toEqual(['Summer', 'travel']);
    expect(store.where('note_tags', 'note_id', note.id)).toHaveLength(2);
    const files = store.where('attachments', 'note_id', note.id);
    expect(files.map((f) => [f.file_name, f.mime, f.sha256, f.status]).sort()).toEqual([
      ['dot.png', 'image/png', sha256(PNG), 'ready'],
      ['ticket.pdf', 'application/pdf', sha256(pdf), 'ready'],
    ]);
    for (const f of files) expect(fs.readFileSync(path.join(svc.app.blobsDir, String(f.sha256)))).toEqual(f.mime === 'image/png' ? PNG : pdf);
    const png = files.find((f) => f.mime === 'image/png')!;
    const pdfRow = files.find((f) => f.mime === 'application/pdf')!;
    expect(note.thumbnail_attachment_id).toBe(png.id);
    const doc = storedDoc(svc, note.id);
    expect(doc.content!.map((n) => n.type)).toEqual(['paragraph', 'paragraph', 'taskList', 'image', 'attachment']);
    // A blank line stays one empty paragraph.
    expect(doc.content![1]).toEqual({ type: 'paragraph' });
    expect(doc.content![3]!.attrs).toMatchObject({ src: `/api/attachments/${png.id}/raw`, title: png.id });
    expect(doc.content![4]!.attrs).toMatchObject({ id: pdfRow.id, name: 'ticket.pdf', mime: 'application/pdf' });
    // The image file is reachable by the address the document holds.
    const raw = await fetch(`${svc.notesUrl}/api/attachments/${png.id}/raw`, { headers: { authorization: `Bearer ${ann.client.token}` } });
    expect(Buffer.from(await raw.arrayBuffer())).toEqual(PNG);
  });

  it('writes a long file in several commits with every note whole, each with its first version', async () => {
    const count = 150;
    const notes = Array.from({ length: count }, (_, i) => enexNote(`N${i}`, `<div>line <b>${i}</b></div><div><en-todo/>task ${i}</div>`));
    const t = await importFile(svc, ann, 'import_enex', Buffer.from(enexFile(notes)), 'Long.enex');
    expect(t).toMatchObject({ status: 'done', stats: { notes: count, skipped: [] } });
    const rows = svc.app.store.where('notes', 'notebook_id', t.stats.notebookId!);
    expect(rows.map((n) => n.title).sort()).toEqual(Array.from({ length: count }, (_, i) => `N${i}`).sort());
    for (const note of rows) {
      const versions = svc.app.history.versions(note.id);
      expect(versions, String(note.title)).toHaveLength(1);
      const version = svc.app.history.version(note.id, versions[0]!.id)!;
      expect(JSON.parse(version.content_json)).toEqual(storedDoc(svc, note.id));
      expect(version).toMatchObject({ title: note.title, created_by: ann.user.id, edited_by: JSON.stringify([ann.user.id]) });
    }
    // The import's commits skip waiting for the disk; everything else still waits.
    expect(svc.app.db.pragma('synchronous', { simple: true })).toBe(2);
  });

  it('numbers the notebook when one of that name exists', async () => {
    const file = Buffer.from(enexFile([enexNote('x', '<div>x</div>')]));
    await importFile(svc, ann, 'import_enex', file, 'Twice.enex');
    const t = await importFile(svc, ann, 'import_enex', file, 'Twice.enex');
    expect(svc.app.store.get('notebooks', t.stats.notebookId!)!.name).toBe('Twice (2)');
  });
});

describe('ENEX import on worker threads', () => {
  afterEach(() => {
    svc.app.config.importThreads = undefined;
    enexTestHooks.notes = [];
  });

  /** Titles of the notes written since op `after`, in the order they were written. */
  const writtenSince = (after: number) =>
    svc.app.db
      .prepare<[number], { data: string }>("SELECT data FROM ops WHERE object_type = 'notes' AND op = 'PUT' AND op_id > ? ORDER BY op_id")
      .all(after)
      .map((o) => String((JSON.parse(o.data) as { title: unknown }).title));
  const removedSince = (after: number) =>
    svc.app.db.prepare<[number], { n: number }>("SELECT count(*) AS n FROM ops WHERE object_type = 'notes' AND op = 'REMOVE' AND op_id > ?").get(after)!.n;
  const lastOp = () => svc.app.db.prepare<[], { n: number | null }>('SELECT max(op_id) AS n FROM ops').get()!.n ?? 0;
  const leftovers = () => fs.readdirSync(svc.app.blobsDir).filter((n) => n.startsWith('.import-'));

  // The first note converts slowest, so that the others finish before it; one note's conversion
  // throws (and its file is also a later note's); one note has a damaged file. The same file inline and on threads gives the same notes.
  it.each([0, 2])('writes notes and what was left out in file order, with %i converting threads', async (threads) => {
    svc.app.config.importThreads = threads;
    enexTestHooks.notes = [
      { stage: 'convert', title: 'N0', act: 'slow' },
      { stage: 'convert', title: 'N3', act: 'throw' },
    ];
    const other = md5(Buffer.from('other'));
    // Bytes of no other test's file, so that only N4 can keep them.
    const picture = crypto.randomBytes(48);
    const file = enexFile([
      enexNote('N0', '<div>zero</div>'),
      enexNote('N1', '<div>one</div>'),
      enexNote('N2', `<div>two</div><en-media type="image/png" hash="${other}"/>`, resource(PNG, 'image/png', 'bad.png')),
      enexNote('N3', '<div>three</div>', resource(picture, 'image/png', 'lost.png')),
      enexNote('N4', `<div>four</div><en-media type="image/png" hash="${md5(picture)}"/>`, resource(picture, 'image/png', 'dot.png')),
      enexNote('N5', '<div>five</div>'),
    ]);
    const after = lastOp();
    const t = await importFile(svc, ann, 'import_enex', Buffer.from(file), `Order ${threads}.enex`);
    expect(t).toMatchObject({ status: 'done', stats: { notes: 5 } });
    expect(t.stats.skipped).toEqual([
      { title: 'N2: bad.png', reason: expect.stringMatching(/damaged/) },
      { title: 'N3', reason: 'parse_failed' },
    ]);
    expect(writtenSince(after)).toEqual(['N0', 'N1', 'N2', 'N4', 'N5']);
    const n4 = svc.app.store.where('notes', 'notebook_id', t.stats.notebookId!).find((n) => n.title === 'N4')!;
    const [img] = svc.app.store.where('attachments', 'note_id', n4.id);
    expect(storedDoc(svc, n4.id).content!.map((n) => n.type)).toEqual(['paragraph', 'image']);
    expect(n4).toMatchObject({ plain_text: 'four', thumbnail_attachment_id: img!.id });
    // N3, left out, had the same file as N4: it stays for N4.
    expect(fs.readFileSync(path.join(svc.app.blobsDir, String(img!.sha256)))).toEqual(picture);
    expect(liveWorkers()).toBe(0);
    expect(leftovers()).toEqual([]);
  });

  // A thread that dies (an out-of-memory kill, a native crash) fails the job instead of leaving
  // it waiting, and the notes written before are taken back with their notebook.
  it.each(['parse', 'convert'] as const)('fails the import cleanly when the %s thread dies', async (stage) => {
    svc.app.config.importThreads = 2;
    enexTestHooks.notes = [{ stage, title: 'N150', act: 'exit' }];
    const notes = Array.from({ length: 200 }, (_, i) => enexNote(`N${i}`, `<div>${i}</div>`, i % 50 === 0 ? resource(crypto.randomBytes(64), 'application/pdf', `f${i}.pdf`) : ''));
    const before = svc.app.store.where('notes', 'owner_id', ann.user.id).length;
    const after = lastOp();
    const t = await importFile(svc, ann, 'import_enex', Buffer.from(enexFile(notes)), `Crash ${stage}.enex`);
    expect(t).toMatchObject({ status: 'failed', error: null });
    // Notes had been written before the thread died (their later removal replaces their ops).
    expect(removedSince(after)).toBeGreaterThan(0);
    expect(svc.app.store.where('notes', 'owner_id', ann.user.id)).toHaveLength(before);
    expect(svc.app.store.where('notebooks', 'owner_id', ann.user.id).map((nb) => nb.name)).not.toContain(`Crash ${stage}`);
    expect(liveWorkers()).toBe(0);
    expect(leftovers()).toEqual([]);
  });

  it('converts on the main thread what no longer fits the converting thread, and goes on', async () => {
    svc.app.config.importThreads = 1;
    enexTestHooks.notes = [{ stage: 'convert', title: 'N1', act: 'oom' }];
    const after = lastOp();
    const t = await importFile(svc, ann, 'import_enex', Buffer.from(enexFile(Array.from({ length: 5 }, (_, i) => enexNote(`N${i}`, `<div>${i}</div>`)))), 'Heavy.enex');
    expect(t).toMatchObject({ status: 'done', stats: { notes: 5, skipped: [] } });
    expect(writtenSince(after)).toEqual(['N0', 'N1', 'N2', 'N3', 'N4']);
    expect(liveWorkers()).toBe(0);
  });

  it('ends its threads when the service stops in the middle, and the next start imports the file once', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-enex-'));
    const config = { dataDir: dir, notesPort: 0, syncPort: 0, downloadsDir: path.join(dir, 'dl'), confirmEmail: false, syncTokenTtlSeconds: 3600, keepaliveSeconds: 20, quiet: true, importThreads: 2 };
    try {
      enexTestHooks.notes = Array.from({ length: 10 }, (_, i) => ({ stage: 'convert' as const, title: `N${70 + i}`, act: 'slow' as const }));
      const first = await startService(config);
      const a = await signUp(first, 'Flo');
      const count = 150;
      const key = await upload(first, a, Buffer.from(enexFile(Array.from({ length: count }, (_, i) => enexNote(`N${i}`, `<div>${i}</div>`)))), 'Stopped.enex');
      const { body } = await a.client.call<{ transfer: TransferJson }>('POST', '/api/transfers', { kind: 'import_enex', input_key: key, scope: { file_name: 'Stopped.enex' } });
      while (first.app.store.where('notes', 'owner_id', a.user.id).length === 0) await new Promise((r) => setTimeout(r, 10));
      expect(liveWorkers()).toBe(3);
      await first.close();
      for (let waited = 0; liveWorkers() > 0 && waited < 3000; waited += 20) await new Promise((r) => setTimeout(r, 20));
      expect(liveWorkers()).toBe(0);

      enexTestHooks.notes = [];
      const second = await startService(config);
      try {
        await second.app.transfers!.queue.idle();
        expect(second.app.transfers!.records.get(body.transfer.id)).toMatchObject({ status: 'done', attempts: 2 });
        expect(second.app.store.where('notes', 'owner_id', a.user.id)).toHaveLength(count);
        expect(liveWorkers()).toBe(0);
      } finally {
        await second.close();
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('other formats', () => {
  it('reads a Markdown archive with front matter, checklists, a table, code and a relative image', async () => {
    const md =
      '---\ntitle: "Weekly"\ncreated: 2020-01-02T03:04:05.000Z\ntags: ["work"]\n---\n' +
      '# Goals\n\n- [ ] write\n- [x] read\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```ts\nconst x = 1;\n```\n\n![dot](img/dot%20one.png)\n';
    const zip = await zipOf({ 'notes/weekly.md': md, 'notes/img/dot one.png': PNG, 'notes/other.markdown': 'Just text' });
    const t = await importFile(svc, ann, 'import_markdown', zip, 'Notes.ZIP');
    expect(t).toMatchObject({ status: 'done', stats: { notes: 2, skipped: [] } });
    const notes = svc.app.store.where('notes', 'notebook_id', t.stats.notebookId!).filter((n) => n.source === 'import');
    const weekly = notes.find((n) => n.title === 'Weekly')!;
    expect(weekly).toMatchObject({ created_at: '2020-01-02T03:04:05.000Z', has_todo_open: 1, has_todo_done: 1 });
    expect(notes.some((n) => n.title === 'other' && n.plain_text === 'Just text')).toBe(true);
    const doc = storedDoc(svc, weekly.id);
    expect(doc.content!.map((n) => n.type)).toEqual(['heading', 'taskList', 'table', 'codeBlock', 'image']);
    expect(doc.content![3]).toMatchObject({ attrs: { language: 'ts' }, content: [{ text: 'const x = 1;' }] });
    const [img] = svc.app.store.where('attachments', 'note_id', weekly.id);
    expect(img).toMatchObject({ file_name: 'dot one.png', sha256: sha256(PNG) });
  });

  it('reads a Word document with its formatting', async () => {
    const docx = await docxOf(
      '<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Report</w:t></w:r></w:p>' +
        '<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Bold</w:t></w:r><w:r><w:t xml:space="preserve"> and plain</w:t></w:r></w:p>',
    );
    const t = await importFile(svc, ann, 'import_docx', docx, 'Q3 report.docx');
    expect(t).toMatchObject({ status: 'done', stats: { notes: 1 } });
    expect(svc.app.store.get('notes', t.stats.noteId!)).toMatchObject({ title: 'Q3 report', plain_text: 'Report Bold and plain' });
    expect(storedDoc(svc, t.stats.noteId!).content).toEqual([
      { type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: 'Report' }] },
      { type: 'paragraph', content: [{ type: 'text', marks: [{ type: 'bold' }], text: 'Bold' }, { type: 'text', text: ' and plain' }] },
    ]);
  });

  it('reads text line by line, titled after the file, into the chosen notebook', async () => {
    const nb = svc.app.store.where('notebooks', 'owner_id', ann.user.id).find((n) => n.name === 'Holidays')!;
    const t = await importFile(svc, ann, 'import_txt', Buffer.from('\ufeffone\r\n\r\ntwo\n'), 'list.txt', nb.id);
    expect(t.stats.notebookId).toBe(nb.id);
    expect(svc.app.store.get('notes', t.stats.noteId!)).toMatchObject({ title: 'list', notebook_id: nb.id });
    expect(storedDoc(svc, t.stats.noteId!).content).toEqual([
      { type: 'paragraph', content: [{ type: 'text', text: 'one' }] },
      { type: 'paragraph' },
      { type: 'paragraph', content: [{ type: 'text', text: 'two' }] },
    ]);
  });

  it('keeps no script from HTML and takes its title', async () => {
    const html =
      '<html><head><title>Saved page</title><script>alert(1)</script></head><body onload="steal()">' +
      '<h2>Hello</h2><p onclick="x()">Click <a href="javascript:alert(2)">here</a> or <a href="https://example.org">there</a></p>' +
      '<img src="https://tracker.example/pixel.gif"><iframe src="https://evil.example"></iframe><style>p{}</style></body></html>';
    const t = await importFile(svc, ann, 'import_html', Buffer.from(html), 'page.html');
    const json = JSON.stringify(storedDoc(svc, t.stats.noteId!));
    expect(svc.app.store.get('notes', t.stats.noteId!)!.title).toBe('Saved page');
    expect(json).not.toMatch(/alert|steal|javascript|tracker|evil|onclick/);
    expect(json).toContain('https://example.org');
  });
});

interface BadCase {
  name: string;
  kind: string;
  file: () => Buffer | Promise<Buffer>;
  fileName: string;
  expect: Partial<TransferJson> & { skipped?: { title: string | RegExp; reason: string | RegExp }[] };
}

const lol = ['<!ENTITY lol "lol">', ...Array.from({ length: 9 }, (_, i) => `<!ENTITY lol${i + 1} "${`&lol${i || ''};`.repeat(10)}">`)].join('');

const BAD: BadCase[] = [
  {
    name: 'an ENEX cut off in the middle keeps the notes read whole',
    kind: 'import_enex', fileName: 'cut.enex',
    file: () => Buffer.from(enexFile([enexNote('One', '<div>1</div>'), enexNote('Two', '<div>2</div>'), enexNote('Three', '<div>3</div>')]).slice(0, -90)),
    expect: { status: 'done', stats: { notes: 2 }, skipped: [{ title: 'Three', reason: 'parse_failed' }] },
  },
  {
    name: 'an ENEX whose entities would expand a billion times expands none',
    kind: 'import_enex', fileName: 'lol.enex',
    file: () => Buffer.from(enexFile([enexNote('Laughs', '<div>&lol9;</div>').replace('<![CDATA[', '').replace(']]>', ''), enexNote('Fine', '<div>ok</div>')], `<!DOCTYPE en-export [${lol}]>`)),
    expect: { status: 'done', stats: { notes: 1 }, skipped: [{ title: 'Laughs', reason: 'parse_failed' }] },
  },
  {
    name: 'an ENEX naming an outside file as an entity reads nothing from it',
    kind: 'import_enex', fileName: 'xxe.enex',
    file: () => Buffer.from(enexFile([enexNote('Outside', '<div>&xxe;</div>').replace('<![CDATA[', '').replace(']]>', '')], '<!DOCTYPE en-export [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>')),
    expect: { status: 'done', stats: { notes: 0 }, skipped: [{ title: 'Outside', reason: 'parse_failed' }] },
  },
  {
    name: 'an ENEX resource whose data does not match its hash is left out with its reason',
    kind: 'import_enex', fileName: 'hash.enex',
    file: () => Buffer.from(enexFile([enexNote('Photo', `<div>see</div><en-media type="image/png" hash="${md5(Buffer.from('other'))}"/>`, resource(PNG, 'image/png', 'dot.png'))])),
    expect: { status: 'done', stats: { notes: 1 }, skipped: [{ title: 'Photo: dot.png', reason: /damaged/ }] },
  },
  {
    name: 'a file that is not ENEX at all',
    kind: 'import_enex', fileName: 'fake.enex', file: () => Buffer.from('just some words'),
    expect: { status: 'failed', error: 'unsupported_format' },
  },
  {
    name: 'a zip whose directory claims 12 GiB is refused before inflating',
    kind: 'import_markdown', fileName: 'bomb.zip',
    file: () => handZip([0, 1, 2].map((i) => ({ name: `part${i}.md`, data: 'x', claimedSize: 0xfffffffe }))),
    expect: { status: 'failed', error: 'zip_too_large' },
  },
  {
    name: 'a Markdown zip with climbing, absolute, linked and repeated paths keeps only the safe file',
    kind: 'import_markdown', fileName: 'paths.zip',
    file: () =>
      handZip([
        { name: '../evil-climb.md', data: '# climb' },
        { name: '/tmp/evil-absolute.md', data: '# absolute' },
        { name: 'link.md', data: '/etc/passwd', mode: 0o120777 },
        { name: 'good.md', data: '# good' },
        { name: 'good.md', data: '# again' },
      ]),
    expect: {
      status: 'done', stats: { notes: 1 },
      skipped: [
        { title: '../evil-climb.md', reason: /outside/ },
        { title: '/tmp/evil-absolute.md', reason: /outside/ },
        { title: 'link.md', reason: /symbolic link/ },
        { title: 'good.md', reason: /another file/ },
      ],
    },
  },
  {
    name: 'a zip entry that inflates past what the directory claims is stopped and left out',
    kind: 'import_markdown', fileName: 'liar.zip',
    file: () => handZip([{ name: 'liar.md', data: Buffer.alloc(4 << 20, 0x61), claimedSize: 10 }, { name: 'fine.md', data: 'fine' }]),
    expect: { status: 'done', stats: { notes: 1 }, skipped: [{ title: 'liar.md', reason: 'parse_failed' }] },
  },
  {
    name: 'a zip without Markdown files', kind: 'import_markdown', fileName: 'pics.zip',
    file: () => zipOf({ 'a.png': PNG }), expect: { status: 'failed', error: 'zip_empty' },
  },
  {
    name: 'a Markdown file over 50 MiB', kind: 'import_markdown', fileName: 'big.md',
    file: () => Buffer.alloc(50 * 1024 * 1024 + 1, 0x61), expect: { status: 'failed', error: 'file_too_large' },
  },
  {
    name: 'a password-protected Word file (a compound file)', kind: 'import_docx', fileName: 'secret.docx',
    file: () => Buffer.concat([Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), Buffer.alloc(504)]),
    expect: { status: 'failed', error: 'file_encrypted' },
  },
  {
    name: 'a .docx that is a zip of something else', kind: 'import_docx', fileName: 'photos.docx',
    file: () => zipOf({ 'photo.png': PNG }), expect: { status: 'failed', error: 'file_unreadable' },
  },
  {
    name: 'a .docx that is no archive', kind: 'import_docx', fileName: 'text.docx',
    file: () => Buffer.from('plain words'), expect: { status: 'failed', error: 'file_unreadable' },
  },
  {
    name: 'a Word file whose archive claims too much', kind: 'import_docx', fileName: 'bomb.docx',
    file: () => handZip([{ name: 'word/document.xml', data: '<x/>', claimedSize: 0xfffffffe }]),
    expect: { status: 'failed', error: 'zip_too_large' },
  },
];

describe('bad input', () => {
  it.each(BAD)('$name', async (c) => {
    const before = svc.app.store.where('notes', 'owner_id', ann.user.id).length;
    const t = await importFile(svc, ann, c.kind, await c.file(), c.fileName);
    const { skipped, ...rest } = c.expect;
    expect(t).toMatchObject(rest);
    if (skipped) {
      expect(t.stats.skipped).toHaveLength(skipped.length);
      skipped.forEach((s, i) => expect(t.stats.skipped![i]).toMatchObject({ title: s.title, reason: expect.stringMatching(s.reason) }));
    }
    const after = svc.app.store.where('notes', 'owner_id', ann.user.id).length;
    expect(after - before).toBe(t.status === 'done' ? t.stats.notes : 0);
    // The uploaded file is gone once the job is over.
    expect(fs.readdirSync(path.join(svc.dir, 'transfers', 'uploads'))).toEqual([]);
  });

  it('wrote nothing outside the data folder', () => {
    for (const p of [path.join(os.tmpdir(), 'evil-climb.md'), '/tmp/evil-absolute.md', path.join(path.dirname(svc.dir), 'evil-climb.md')])
      expect(fs.existsSync(p), p).toBe(false);
  });

  it('fails an import whose file never arrived, or whose notebook is not the user’s, or of a kind not known', async () => {
    const bob = await signUp(svc, 'Bob');
    const bobsNotebook = svc.app.store.where('notebooks', 'owner_id', bob.user.id)[0]!.id;
    const cases: [Record<string, unknown>, string][] = [
      [{ kind: 'import_txt', input_key: crypto.randomUUID(), scope: { file_name: 'a.txt' } }, 'file_missing'],
      [{ kind: 'import_txt', input_key: await upload(svc, ann, Buffer.from('x'), 'a.txt'), scope: { file_name: 'a.txt', notebook_id: bobsNotebook } }, 'no_notebook'],
      // Bob's upload is not Ann's to import.
      [{ kind: 'import_txt', input_key: await upload(svc, bob, Buffer.from('x'), 'b.txt'), scope: { file_name: 'b.txt' } }, 'file_missing'],
      [{ kind: 'import_rtf', input_key: await upload(svc, ann, Buffer.from('x'), 'a.rtf'), scope: { file_name: 'a.rtf' } }, 'unsupported_format'],
    ];
    for (const [body, code] of cases) {
      const started = await ann.client.call<{ transfer: TransferJson }>('POST', '/api/transfers', body);
      expect(started.status).toBe(200);
      await svc.app.transfers!.queue.idle();
      const t = (await ann.client.call<{ transfer: TransferJson }>('GET', `/api/transfers/${started.body.transfer.id}`)).body.transfer;
      expect(t, code).toMatchObject({ status: 'failed', error: code });
    }
  });
});
