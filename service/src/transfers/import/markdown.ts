// Markdown: a single file, or an archive of .md files with the images and files they link to.
import fs from 'node:fs/promises';
import MarkdownIt from 'markdown-it';
import { storeBuffer } from '../blobs.js';
import type { HtmlDocument, HtmlElement } from '../html.js';
import { docFromElement, parseHtmlDocument, sanitise, unwrapMediaParagraphs } from '../html.js';
import { isInlineImage, mimeOfName } from '../mime.js';
import { TransferError } from '../records.js';
import { reasonText } from '../reasons.js';
import { attachmentSrc, type PreparedAttachment } from '../writer.js';
import { uuid } from '../../secrets.js';
import { baseTitle, breathe, decodeText, SMALL_IMPORT_LIMIT, type ImportJob } from './job.js';
import { resolveInside, SafeZip, type ZipItem } from './zip.js';

// Raw HTML is allowed in Markdown; it passes the same cleaning and schema rules as any HTML.
const markdown = new MarkdownIt({ html: true, linkify: false, typographer: false });

export interface FrontMatter {
  title?: string;
  created?: string;
  updated?: string;
  tags?: string[];
}

/** A leading block of "key: value" lines between "---" lines; values in JSON quoting are unquoted. */
export function splitFrontMatter(text: string): { meta: FrontMatter; body: string } {
  const m = /^---\r?\n([\s\S]*?)\r?\n---\r?\n?/.exec(text);
  if (!m) return { meta: {}, body: text };
  const meta: FrontMatter = {};
  for (const line of m[1]!.split(/\r?\n/)) {
    const kv = /^([A-Za-z_]+):\s*(.*)$/.exec(line);
    if (!kv) continue;
    let value: unknown = kv[2]!.trim();
    if (typeof value === 'string' && /^["[]/.test(value)) {
      try {
        value = JSON.parse(value);
      } catch {
        /* kept as written */
      }
    }
    const key = kv[1]!.toLowerCase();
    if ((key === 'title' || key === 'created' || key === 'updated') && typeof value === 'string') meta[key] = value;
    if (key === 'tags') {
      if (Array.isArray(value)) meta.tags = value.filter((t): t is string => typeof t === 'string');
      else if (typeof value === 'string' && value !== '') meta.tags = value.split(',').map((t) => t.trim());
    }
  }
  return { meta, body: text.slice(m[0].length) };
}

function isoOrNull(value: string | undefined): string | null {
  if (value === undefined) return null;
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : new Date(t).toISOString();
}

const TASK = /^\[([ xX])\]\s?/;

/** "- [ ] item" lists become the schema's checklists. */
function markTaskLists(document: HtmlDocument): void {
  for (const list of [...document.querySelectorAll('ul')]) {
    const items = [...list.children].filter((c) => c.tagName === 'LI');
    const firstText = (li: HtmlElement) => {
      let node: ChildNode | null = li.firstChild;
      while (node && node.nodeType === 1 && (node as HtmlElement).tagName === 'P') node = node.firstChild;
      return node && node.nodeType === 3 ? node : null;
    };
    if (items.length === 0 || !items.every((li) => TASK.test(firstText(li)?.textContent ?? ''))) continue;
    list.setAttribute('data-type', 'taskList');
    for (const li of items) {
      const text = firstText(li)!;
      const checked = TASK.exec(text.textContent ?? '')![1] !== ' ';
      text.textContent = (text.textContent ?? '').replace(TASK, '');
      li.setAttribute('data-type', 'taskItem');
      li.setAttribute('data-checked', checked ? 'true' : 'false');
      const div = document.createElement('div');
      while (li.firstChild) div.appendChild(li.firstChild);
      li.appendChild(div);
    }
  }
}

interface Archive {
  zip: SafeZip;
  byName: Map<string, ZipItem>;
  byLowerName: Map<string, ZipItem>;
}

export function markdownHtml(body: string): string {
  return markdown.render(body);
}

/** One Markdown text to a note; images and files it links to inside the archive come along. */
async function importText(job: ImportJob, text: string, path: string, archive: Archive | null): Promise<void> {
  const { meta, body } = splitFrontMatter(text);
  const noteId = uuid();
  const attachments: PreparedAttachment[] = [];
  const wanted: { el: HtmlElement; item: ZipItem; image: boolean }[] = [];
  const lookup = (ref: string | null): ZipItem | undefined => {
    if (!archive || !ref) return undefined;
    const name = resolveInside(path, ref);
    if (name === null) return undefined;
    return archive.byName.get(name) ?? archive.byLowerName.get(name.toLowerCase());
  };
  const html = markdownHtml(body);
  const document = parseHtmlDocument(html);
  sanitise(document);
  for (const img of [...document.querySelectorAll('img')]) {
    const item = lookup(img.getAttribute('src'));
    if (item && isInlineImage(mimeOfName(item.name))) wanted.push({ el: img, item, image: true });
    else if (item) wanted.push({ el: img, item, image: false });
  }
  for (const a of [...document.querySelectorAll('a[href]')]) {
    const item = lookup(a.getAttribute('href'));
    if (item && !/\.(md|markdown)$/i.test(item.name)) wanted.push({ el: a, item, image: false });
  }
  for (const w of wanted) {
    let bytes: Buffer;
    try {
      bytes = await archive!.zip.read(w.item);
    } catch (err) {
      if (err instanceof TransferError) throw err;
      job.writer.skip(w.item.name, reasonText('unreadable_entry', job.lang));
      continue;
    }
    const id = uuid();
    const fileName = w.item.name.split('/').pop()!;
    const mime = mimeOfName(fileName);
    attachments.push({ id, blob: storeBuffer(job.app.blobsDir, bytes), mime, fileName });
    if (w.image) {
      w.el.setAttribute('src', attachmentSrc(id));
      w.el.setAttribute('title', id);
      if (!w.el.getAttribute('alt')) w.el.setAttribute('alt', fileName);
    } else {
      const div = document.createElement('div');
      div.setAttribute('data-attachment', '');
      div.setAttribute('data-id', id);
      div.setAttribute('data-name', fileName);
      div.setAttribute('data-size', String(bytes.length));
      div.setAttribute('data-mime', mime);
      w.el.replaceWith(div);
    }
  }
  markTaskLists(document);
  unwrapMediaParagraphs(document);
  // Fenced code ends with the line feed of its last line, which is not part of the code.
  for (const code of [...document.querySelectorAll('pre > code')]) {
    const last = code.lastChild;
    if (last && last.nodeType === 3) last.textContent = (last.textContent ?? '').replace(/\n$/, '');
  }
  job.writer.addNote({
    id: noteId,
    title: meta.title ?? baseTitle(path),
    doc: docFromElement(document.body),
    createdAt: isoOrNull(meta.created),
    updatedAt: isoOrNull(meta.updated),
    tags: meta.tags,
    attachments,
  });
}

export async function importMarkdown(job: ImportJob): Promise<void> {
  if (job.size > SMALL_IMPORT_LIMIT) throw new TransferError('file_too_large');
  const head = Buffer.alloc(4);
  const handle = await fs.open(job.file, 'r');
  try {
    await handle.read(head, 0, 4, 0);
  } finally {
    await handle.close();
  }
  const isZip = head.readUInt32LE(0) === 0x04034b50 || head.readUInt32LE(0) === 0x06054b50 || /\.zip$/i.test(job.fileName);
  if (!isZip) {
    await importText(job, decodeText(await fs.readFile(job.file)), job.fileName, null);
    return;
  }
  let zip: SafeZip;
  try {
    zip = await SafeZip.open(job.file);
  } catch {
    throw new TransferError('zip_empty');
  }
  try {
    const listing = await zip.list().catch((err: unknown) => {
      // An archive whose directory does not read has no Markdown we could find.
      throw err instanceof TransferError ? err : new TransferError('zip_empty');
    });
    for (const r of listing.refused) job.writer.skip(r.name, reasonText(r.reason, job.lang));
    const archive: Archive = {
      zip,
      byName: new Map(listing.items.map((i) => [i.name, i])),
      byLowerName: new Map(listing.items.map((i) => [i.name.toLowerCase(), i])),
    };
    const pages = listing.items.filter(
      (i) => /\.(md|markdown)$/i.test(i.name) && !i.name.startsWith('__MACOSX/') && !i.name.split('/').some((p) => p.startsWith('.')),
    );
    if (pages.length === 0) throw new TransferError('zip_empty');
    for (const [n, page] of pages.entries()) {
      let text: string;
      try {
        text = decodeText(await zip.read(page));
      } catch (err) {
        if (err instanceof TransferError) throw err;
        job.writer.skip(page.name, 'parse_failed');
        continue;
      }
      await importText(job, text, page.name, archive);
      job.progress(((n + 1) / pages.length) * 100);
      await breathe();
    }
  } finally {
    zip.close();
  }
}
