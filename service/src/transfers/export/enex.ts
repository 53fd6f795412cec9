// ENEX export: one XML file with every note, its ENML content, tags, dates and its files as
// base64 resources named by their MD5 hash, written piece by piece to disk.
import crypto from 'node:crypto';
import fs from 'node:fs';
import { once } from 'node:events';
import type { DocJson } from '@fernquill/document';
import { htmlFromDoc } from '../html.js';
import { breathe } from '../import/job.js';
import type { ExportJob, ExportResult } from './job.js';
import { exportName } from './job.js';
import { exportNote, notesInScope, safeSegment, type ExportAttachment } from './source.js';

const VOID = new Set(['br', 'hr', 'img', 'en-media', 'en-todo']);
const INVALID_XML = /[^\u0009\u000a\u000d\u0020-\ud7ff\ue000-\ufffd\u{10000}-\u{10ffff}]/gu;

export function xmlText(text: string): string {
  return text.replace(INVALID_XML, '').replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c]!);
}

function xmlAttr(text: string): string {
  return xmlText(text).replace(/"/g, '&quot;');
}

/** "2024-05-01T10:00:00.000Z" as "20240501T100000Z". */
export function enexStamp(iso: unknown): string | null {
  const t = typeof iso === 'string' ? Date.parse(iso) : NaN;
  if (Number.isNaN(t)) return null;
  return new Date(t).toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
}

async function md5Of(file: string): Promise<string> {
  const hash = crypto.createHash('md5');
  for await (const chunk of fs.createReadStream(file)) hash.update(chunk as Buffer);
  return hash.digest('hex');
}

/** The note's document as ENML: the HTML forms with media, to-dos and nothing ENML forbids. */
export function enmlFromDoc(doc: DocJson, media: Map<string, { hash: string; mime: string }>): string {
  let out = '';
  htmlFromDoc(doc, (root, document) => {
    for (const img of [...root.querySelectorAll('img')]) {
      const m = media.get(img.getAttribute('title') ?? '');
      if (!m) {
        img.remove();
        continue;
      }
      const el = document.createElement('en-media');
      el.setAttribute('type', m.mime);
      el.setAttribute('hash', m.hash);
      img.replaceWith(el);
    }
    for (const div of [...root.querySelectorAll('div[data-attachment]')]) {
      const m = media.get(div.getAttribute('data-id') ?? '');
      const el = document.createElement(m ? 'en-media' : 'div');
      if (m) {
        el.setAttribute('type', m.mime);
        el.setAttribute('hash', m.hash);
      } else el.textContent = div.textContent;
      div.replaceWith(el);
    }
    for (const list of [...root.querySelectorAll('ul[data-type="taskList"]')].reverse()) {
      const lines = document.createElement('div');
      for (const item of [...list.children]) {
        const content = item.querySelector(':scope > div') ?? item;
        const blocks = [...content.children];
        const first = blocks.shift();
        const line = document.createElement('div');
        const todo = document.createElement('en-todo');
        todo.setAttribute('checked', item.getAttribute('data-checked') === 'true' ? 'true' : 'false');
        line.appendChild(todo);
        if (first) while (first.firstChild) line.appendChild(first.firstChild);
        lines.appendChild(line);
        for (const rest of blocks) lines.appendChild(rest);
      }
      list.replaceWith(lines);
    }
    for (const time of [...root.querySelectorAll('time')]) time.replaceWith(document.createTextNode(time.textContent ?? ''));
    // ENML has no <mark>: a highlight is written as a background colour.
    for (const mark of [...root.querySelectorAll('mark')]) {
      const span = document.createElement('span');
      span.setAttribute('style', 'background-color: rgb(255, 250, 165);');
      while (mark.firstChild) span.appendChild(mark.firstChild);
      mark.replaceWith(span);
    }
    for (const label of [...root.querySelectorAll('label')]) label.remove();
    const write = (node: ChildNode): void => {
      if (node.nodeType === 3) {
        out += xmlText(node.textContent ?? '');
        return;
      }
      if (node.nodeType !== 1) return;
      const el = node as Element;
      const tag = el.tagName.toLowerCase();
      let attrs = '';
      for (const { name, value } of [...el.attributes]) {
        if (name === 'class' || name === 'id' || name.startsWith('data-') || name.startsWith('on')) continue;
        attrs += ` ${name}="${xmlAttr(value)}"`;
      }
      if (VOID.has(tag)) {
        out += `<${tag}${attrs}/>`;
        return;
      }
      out += `<${tag}${attrs}>`;
      for (const child of [...el.childNodes]) write(child);
      out += `</${tag}>`;
    };
    for (const child of [...root.childNodes]) write(child);
  });
  return `<?xml version="1.0" encoding="UTF-8"?><en-note>${out}</en-note>`;
}

function cdata(text: string): string {
  return `<![CDATA[${text.replace(/]]>/g, ']]]]><![CDATA[>')}]]>`;
}

export async function exportEnex(job: ExportJob): Promise<ExportResult> {
  const rows = notesInScope(job.app, job.userId, job.scope);
  const out = fs.createWriteStream(job.file, { mode: 0o600 });
  const put = async (text: string | Buffer) => {
    if (!out.write(text)) await once(out, 'drain');
  };
  const closed = new Promise<void>((resolve, reject) => {
    out.once('close', resolve);
    out.once('error', reject);
  });
  let firstTitle: string | null = null;
  await put(`<?xml version="1.0" encoding="UTF-8"?>\n<en-export export-date="${enexStamp(new Date().toISOString())}" application="Fernquill" version="1.0">\n`);
  for (const [i, row] of rows.entries()) {
    const note = exportNote(job.app, row, job.userId);
    firstTitle ??= note.title;
    const media = new Map<string, { hash: string; mime: string }>();
    const files: (ExportAttachment & { hash: string })[] = [];
    for (const a of note.attachments) {
      const hash = await md5Of(a.file);
      media.set(a.id, { hash, mime: a.mime });
      files.push({ ...a, hash });
    }
    let head = `<note><title>${xmlText(note.title)}</title>`;
    head += `<content>${cdata(enmlFromDoc(note.doc(), media))}</content>`;
    const created = enexStamp(row.created_at);
    const updated = enexStamp(row.updated_at);
    if (created) head += `<created>${created}</created>`;
    if (updated) head += `<updated>${updated}</updated>`;
    for (const tag of note.tags) head += `<tag>${xmlText(tag)}</tag>`;
    const attrs = [
      row.author ? `<author>${xmlText(String(row.author))}</author>` : '',
      row.source_url ? `<source-url>${xmlText(String(row.source_url))}</source-url>` : '',
    ].join('');
    head += `<note-attributes>${attrs}</note-attributes>`;
    await put(head);
    for (const f of files) {
      await put(`<resource><data encoding="base64">`);
      // Groups of three bytes encode without padding, so the pieces join into one valid text.
      let carry = Buffer.alloc(0);
      for await (const chunk of fs.createReadStream(f.file, { highWaterMark: 3 * 64 * 1024 })) {
        const all = Buffer.concat([carry, chunk as Buffer]);
        const whole = all.length - (all.length % 3);
        await put(`${all.subarray(0, whole).toString('base64')}\n`);
        carry = all.subarray(whole);
      }
      if (carry.length > 0) await put(carry.toString('base64'));
      await put(
        `</data><mime>${xmlText(f.mime)}</mime><resource-attributes><file-name>${xmlText(f.fileName)}</file-name></resource-attributes></resource>`,
      );
    }
    await put('</note>\n');
    job.progress(((i + 1) / rows.length) * 95);
    await breathe();
  }
  await put('</en-export>\n');
  out.end();
  await closed;
  return { fileName: `${safeSegment(exportName(job.app, job.scope, rows.length, firstTitle))}.enex`, notes: rows.length };
}
