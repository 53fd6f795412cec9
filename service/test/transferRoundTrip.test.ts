import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { DocJson } from '@fernquill/document';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { documentUpdateFromJson } from '../src/documents.js';
import { signUp, startTestService, type Account, type TestService } from './helpers.js';
import { makePdf } from './pdfFixture.js';
import { SafeZip } from '../src/transfers/import/zip.js';
import { exportFile, importFile, storedDoc } from './transferHelpers.js';

async function unzip(bytes: Buffer): Promise<Map<string, Buffer>> {
  const file = path.join(svc.dir, `read-${crypto.randomUUID()}.zip`);
  fs.writeFileSync(file, bytes);
  const zip = await SafeZip.open(file);
  try {
    const out = new Map<string, Buffer>();
    for (const item of (await zip.list()).items) out.set(item.name, await zip.read(item));
    return out;
  } finally {
    zip.close();
    fs.rmSync(file);
  }
}

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

const t = (text: string, ...marks: DocJson['marks'] & object) => (marks.length ? { type: 'text', text, marks } : { type: 'text', text });
const p = (...content: DocJson[]) => ({ type: 'paragraph', content });
const li = (...content: DocJson[]) => ({ type: 'listItem', content });
const task = (checked: boolean, ...content: DocJson[]) => ({ type: 'taskItem', attrs: { checked }, content: [p(...content)] });
const cell = (type: string, text: string) => ({ type, attrs: { colspan: 1, rowspan: 1, colwidth: null }, content: [p(t(text))] });

function richDoc(image: string, pdf: string): DocJson {
  return {
    type: 'doc',
    content: [
      { type: 'heading', attrs: { level: 1 }, content: [t('Plan')] },
      p(t('Some '), t('bold', { type: 'bold' }), t(', '), t('italic', { type: 'italic' }), t(', '),
        t('a link', { type: 'link', attrs: { href: 'https://example.org/x?a=1&b=2' } }), t(' and '), t('code', { type: 'code' }), t('.')),
      { type: 'heading', attrs: { level: 2 }, content: [t('Lists')] },
      { type: 'bulletList', content: [li(p(t('one')), { type: 'bulletList', content: [li(p(t('one.a'))), li(p(t('one.b')))] }), li(p(t('two')))] },
      { type: 'orderedList', attrs: { start: 1 }, content: [li(p(t('first'))), li(p(t('second')))] },
      { type: 'taskList', content: [
        task(true, t('Call Ann on '), { type: 'eventDate', attrs: { id: 'call', start: '2025-03-01T10:00', end: null, tz: null, repeat: null } }),
        task(false, t('Write the report')),
      ] },
      { type: 'table', content: [
        { type: 'tableRow', content: [cell('tableHeader', 'Item'), cell('tableHeader', 'Cost')] },
        { type: 'tableRow', content: [cell('tableCell', 'Tent'), cell('tableCell', '120')] },
      ] },
      { type: 'codeBlock', attrs: { language: 'ts' }, content: [t('const x = 1;\nconsole.log(`x * 2`);')] },
      { type: 'image', attrs: { src: `/api/attachments/${image}/raw`, alt: 'dot.png', title: image, view: null } },
      { type: 'attachment', attrs: { id: pdf, name: 'ticket.pdf', size: 0, mime: 'application/pdf', upload: null, view: null } },
    ],
  };
}

const TRICKY = ['# not a heading', '1. not a list', '- [x] not a task', 'a_b*c* `tick` [link](x) back\\slash | pipe', '> not a quote', '---', '<b>not bold</b> &amp;', '    indented is not code'];

let svc: TestService;
let ann: Account;

function addAttachment(noteId: string, bytes: Buffer, mime: string, fileName: string): string {
  const id = crypto.randomUUID();
  const sha = crypto.createHash('sha256').update(bytes).digest('hex');
  fs.writeFileSync(path.join(svc.app.blobsDir, sha), bytes);
  svc.app.store.upsert('attachments', {
    id, note_id: noteId, owner_id: ann.user.id, sha256: sha, mime, size_bytes: bytes.length, file_name: fileName,
    is_inline: mime.startsWith('image/') ? 1 : 0, status: 'ready', created_at: new Date().toISOString(),
  });
  return id;
}

function seed(notebookId: string, title: string, doc: (noteId: string) => DocJson, tags: string[] = []): string {
  const id = crypto.randomUUID();
  const { store } = svc.app;
  store.db.transaction(() => {
    store.upsert('notes', {
      id, owner_id: ann.user.id, notebook_id: notebookId, title, created_at: '2024-02-03T04:05:06.000Z',
      updated_at: '2024-05-06T07:08:09.000Z', created_by: ann.user.id, is_template: 0,
    });
    store.upsert('note_updates', {
      id: crypto.randomUUID(), note_id: id, owner_id: ann.user.id, created_at: new Date().toISOString(),
      update_b64: Buffer.from(documentUpdateFromJson(doc(id))).toString('base64'),
    });
    for (const name of tags) {
      const tag = store.where('tags', 'owner_id', ann.user.id).find((x) => x.name === name)?.id ?? crypto.randomUUID();
      store.upsert('tags', { id: tag, owner_id: ann.user.id, name, created_at: new Date().toISOString() });
      store.upsert('note_tags', { id: crypto.randomUUID(), note_id: id, tag_id: tag, owner_id: ann.user.id });
    }
  })();
  return id;
}

/** A document with attachment ids replaced by what the file is, so that two accounts' copies compare. */
function comparable(svcDoc: DocJson, noteId: string): DocJson {
  const files = new Map(svc.app.store.where('attachments', 'note_id', noteId).map((a) => [a.id, `${a.file_name}:${a.sha256}`]));
  const walk = (n: DocJson): DocJson => {
    const out: DocJson = { ...n };
    if (n.type === 'image') out.attrs = { file: files.get(String(n.attrs?.title)) };
    if (n.type === 'attachment') out.attrs = { file: files.get(String(n.attrs?.id)) };
    if (n.content) out.content = n.content.map(walk);
    return out;
  };
  return walk(svcDoc);
}

/** What a format cannot say, applied to the original: date chips become their text, code loses its language. */
function withoutChipsAndLanguage(doc: DocJson): DocJson {
  const walk = (n: DocJson): DocJson => {
    const out: DocJson = { ...n };
    if (n.type === 'codeBlock') out.attrs = { language: null };
    if (n.content) {
      const merged: DocJson[] = [];
      for (const c of n.content.map(walk)) {
        const asText = c.type === 'eventDate' ? { type: 'text', text: String(c.attrs?.start) } : c;
        const last = merged[merged.length - 1];
        if (asText.type === 'text' && last?.type === 'text' && !asText.marks && !last.marks) merged[merged.length - 1] = { type: 'text', text: `${last.text}${asText.text}` };
        else merged.push(asText);
      }
      out.content = merged;
    }
    return out;
  };
  return walk(doc);
}

describe('export and import again', () => {
  let notebookId: string;
  let richId: string;
  let original: DocJson;

  beforeAll(async () => {
    svc = await startTestService();
    ann = await signUp(svc, 'Ann');
    notebookId = crypto.randomUUID();
    svc.app.store.db.transaction(() =>
      svc.app.store.upsert('notebooks', { id: notebookId, owner_id: ann.user.id, name: 'Trip', is_default: 0, created_at: new Date().toISOString() }),
    )();
    richId = seed(notebookId, 'Plan: summer / trip', (id) => {
      const image = addAttachment(id, PNG, 'image/png', 'dot.png');
      const pdf = addAttachment(id, makePdf({ pages: ['Ticket 42'] }), 'application/pdf', 'ticket.pdf');
      return richDoc(image, pdf);
    }, ['travel', 'Plans']);
    seed(notebookId, 'Shopping', () => ({ type: 'doc', content: [p(t('Milk <and> bread & "butter"')), p(t('See '), { type: 'noteLink', attrs: { noteId: richId } })] }), ['travel']);
    // Text that Markdown would read as markup unless it is escaped.
    seed(notebookId, 'Tricky', () => ({ type: 'doc', content: TRICKY.map((line) => p(t(line))) }));
    original = comparable(storedDoc(svc, richId), richId);
    // The fixture itself is what it claims, files included.
    expect(original.content!.map((n) => n.type)).toContain('taskList');
    expect(original.content!.slice(-2).map((n) => n.attrs?.file)).toEqual([expect.stringMatching(/^dot\.png:/), expect.stringMatching(/^ticket\.pdf:/)]);
  });
  afterAll(async () => {
    await svc.stop();
  });

  async function roundTrip(exportKind: string, importKind: string, fileName: string) {
    const { transfer, bytes } = await exportFile(svc, ann, exportKind, { notebook_id: notebookId });
    expect(transfer).toMatchObject({ status: 'done', stats: { notes: 3 } });
    const fresh = await signUp(svc, 'Fresh');
    const imported = await importFile(svc, fresh, importKind, bytes, fileName);
    expect(imported).toMatchObject({ status: 'done', stats: { notes: 3, skipped: [] } });
    const notes = svc.app.store.where('notes', 'owner_id', fresh.user.id).filter((n) => n.source === 'import');
    const rich = notes.find((n) => n.title === 'Plan: summer / trip')!;
    expect(rich).toBeDefined();
    const tagsOf = (noteId: string) =>
      svc.app.store.where('note_tags', 'note_id', noteId).map((nt) => svc.app.store.get('tags', String(nt.tag_id))!.name).sort();
    expect(tagsOf(rich.id)).toEqual(['Plans', 'travel']);
    expect(rich).toMatchObject({ created_at: '2024-02-03T04:05:06.000Z', updated_at: '2024-05-06T07:08:09.000Z' });
    const tricky = notes.find((n) => n.title === 'Tricky')!;
    const trickyDoc = storedDoc(svc, tricky.id);
    expect(trickyDoc.content!.map((b) => b.content?.[0]?.text?.trim())).toEqual(TRICKY.map((line) => line.trim()));
    // Blanks at the start of a line may fold, but the line stays text.
    expect(trickyDoc.content!.every((b) => b.type === 'paragraph')).toBe(true);
    const shopping = notes.find((n) => n.title === 'Shopping')!;
    // A link to another note arrives as that note's title.
    expect(shopping.plain_text).toBe('Milk <and> bread & "butter" See Plan: summer / trip');
    expect(rich.plain_text).toContain('Plan Some bold, italic, a link and code. Lists one one.a one.b two first second');
    return comparable(storedDoc(svc, rich.id), rich.id);
  }

  it('keeps text, structure, files, tags and dates through Markdown', async () => {
    expect(await roundTrip('export_markdown', 'import_markdown', 'Trip.zip')).toEqual(original);
  });

  it('lays out HTML pages and the whole account with their files beside them', async () => {
    const html = await unzip((await exportFile(svc, ann, 'export_html', { notebook_id: notebookId })).bytes);
    expect([...html.keys()].sort()).toEqual([
      'Plan_ summer _ trip files/dot.png', 'Plan_ summer _ trip files/ticket.pdf', 'Plan_ summer _ trip.html', 'Shopping.html', 'Tricky.html',
    ]);
    const page = html.get('Plan_ summer _ trip.html')!.toString();
    expect(page).toMatch(/<img alt="dot.png" src="Plan_%20summer%20_%20trip%20files\/dot.png">/);
    expect(page).toContain('href="Plan_%20summer%20_%20trip%20files/ticket.pdf"');
    expect(html.get('Plan_ summer _ trip files/dot.png')).toEqual(PNG);

    const account = await unzip((await exportFile(svc, ann, 'export_account', {})).bytes);
    const manifest = JSON.parse(account.get('manifest.json')!.toString()) as { notebooks: { name: string }[]; tags: unknown[]; notes: { path: string; tags: string[]; attachments: unknown[] }[] };
    expect(manifest.notebooks.map((n) => n.name).sort()).toEqual(['Inbox', 'Trip']);
    expect(manifest.tags).toHaveLength(2);
    const plan = manifest.notes.find((n) => n.path === 'Trip/Plan_ summer _ trip.md')!;
    expect(plan).toMatchObject({ tags: ['travel', 'Plans'] });
    expect(plan.attachments).toHaveLength(2);
    expect(account.get('Trip/Plan_ summer _ trip.md')!.toString()).toContain('![dot.png](Plan_%20summer%20_%20trip%20files/dot.png)');
  });

  it('keeps them through ENEX, except date chips (their text stays) and code languages', async () => {
    expect(await roundTrip('export_enex', 'import_enex', 'Trip.enex')).toEqual(withoutChipsAndLanguage(original));
  });
});
