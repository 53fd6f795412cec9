import fs from 'node:fs';
import path from 'node:path';
import { sendFile } from './attachments.js';
import { HttpError, type Ctx } from './http.js';

const NAME_RE = /^[A-Za-z0-9][A-Za-z0-9._+-]{0,200}$/;

/**
 * The download site: the release manifest and the files it names, straight from one folder.
 * Only plain file names directly inside that folder are served.
 */
export async function serveDownload(ctx: Ctx, dir: string, name: string): Promise<void> {
  if (ctx.method !== 'GET' && ctx.method !== 'HEAD') throw new HttpError(405, 'method_not_allowed');
  if (!NAME_RE.test(name)) throw new HttpError(404, 'not_found');
  const file = path.join(dir, name);
  let stat: fs.Stats;
  try {
    stat = fs.statSync(file);
  } catch {
    throw new HttpError(404, 'not_found');
  }
  if (!stat.isFile()) throw new HttpError(404, 'not_found');
  const manifest = name.endsWith('.json');
  await sendFile(ctx, file, stat.size, {
    'content-type': manifest ? 'application/json; charset=utf-8' : 'application/octet-stream',
    'cache-control': manifest ? 'no-store' : 'no-cache',
    'last-modified': stat.mtime.toUTCString(),
  });
}
