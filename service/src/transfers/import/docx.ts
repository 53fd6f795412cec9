// Word documents through a converter to HTML; images become attachments of the note.
import fs from 'node:fs/promises';
import mammoth from 'mammoth';
import { uuid } from '../../secrets.js';
import { storeBuffer } from '../blobs.js';
import { docFromHtml } from '../html.js';
import { extensionOfMime, isInlineImage } from '../mime.js';
import { TransferError } from '../records.js';
import { attachmentSrc, type PreparedAttachment } from '../writer.js';
import { baseTitle, SMALL_IMPORT_LIMIT, type ImportJob } from './job.js';
import { SafeZip } from './zip.js';

/** A password-protected Word file is an OLE compound file, not a zip. */
const CFB_MAGIC = Buffer.from([0xd0, 0xcf, 0x11, 0xe0]);
const ZIP_MAGIC = Buffer.from([0x50, 0x4b, 0x03, 0x04]);

async function headOf(file: string): Promise<Buffer> {
  const handle = await fs.open(file, 'r');
  try {
    const head = Buffer.alloc(4);
    const { bytesRead } = await handle.read(head, 0, 4, 0);
    return head.subarray(0, bytesRead);
  } finally {
    await handle.close();
  }
}

/** The archive must hold a Word body, and must not unpack beyond the limit (judged before inflating). */
async function checkPackage(file: string): Promise<void> {
  let zip: SafeZip;
  try {
    zip = await SafeZip.open(file);
  } catch {
    throw new TransferError('file_unreadable');
  }
  try {
    const listing = await zip.list().catch((err: unknown) => {
      throw err instanceof TransferError ? err : new TransferError('file_unreadable');
    });
    if (!listing.items.some((i) => i.name === 'word/document.xml')) throw new TransferError('file_unreadable');
  } finally {
    zip.close();
  }
}

export async function importDocx(job: ImportJob): Promise<void> {
  if (job.size > SMALL_IMPORT_LIMIT) throw new TransferError('file_too_large');
  const head = await headOf(job.file);
  if (head.equals(CFB_MAGIC)) throw new TransferError('file_encrypted');
  if (!head.equals(ZIP_MAGIC)) throw new TransferError('file_unreadable');
  await checkPackage(job.file);
  const attachments: PreparedAttachment[] = [];
  let html: string;
  try {
    const result = await mammoth.convertToHtml(
      { path: job.file },
      {
        convertImage: mammoth.images.imgElement(async (image) => {
          const bytes = Buffer.from(await image.readAsBase64String(), 'base64');
          const mime = image.contentType;
          const id = uuid();
          attachments.push({ id, blob: storeBuffer(job.app.blobsDir, bytes), mime, fileName: `image-${attachments.length + 1}.${extensionOfMime(mime)}` });
          // Only formats the editor shows inline get an image; the rest stay attachments at the end.
          return isInlineImage(mime) ? { src: attachmentSrc(id), title: id } : { src: '' };
        }),
      },
    );
    html = result.value;
  } catch {
    throw new TransferError('file_unreadable');
  }
  job.progress(60);
  const { doc } = docFromHtml(html);
  const shown = new Set<string>();
  const walk = (n: { type: string; attrs?: Record<string, unknown>; content?: unknown[] }) => {
    if (n.type === 'image' && typeof n.attrs?.title === 'string') shown.add(n.attrs.title);
    for (const c of (n.content ?? []) as (typeof n)[]) walk(c);
  };
  walk(doc);
  for (const a of attachments.filter((x) => !shown.has(x.id)))
    doc.content!.push({ type: 'attachment', attrs: { id: a.id, name: a.fileName, size: a.blob.size, mime: a.mime } });
  job.writer.addNote({ id: uuid(), title: baseTitle(job.fileName), doc, attachments });
}
