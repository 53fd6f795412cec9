// Paths inside a book: hrefs are relative URLs, resolved against the referring file's folder.

/** The folder of a path, with its trailing "/" ("" for the top). */
export function folderOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? '' : path.slice(0, cut + 1);
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** Whether a reference names a scheme ("http:", "javascript:", "data:"…). */
export function hasScheme(href: string): boolean {
  return /^[a-z][a-z0-9+.-]*:/i.test(href.trim());
}

export interface Resolved {
  path: string;
  fragment: string;
}

/**
 * Resolves a relative reference against the file it appears in. Returns null for references
 * with a scheme and protocol-relative ones.
 */
export function resolveHref(from: string, href: string): Resolved | null {
  const trimmed = href.trim();
  if (hasScheme(trimmed) || trimmed.startsWith('//')) return null;
  const hash = trimmed.indexOf('#');
  const fragment = hash < 0 ? '' : decode(trimmed.slice(hash + 1));
  let rest = hash < 0 ? trimmed : trimmed.slice(0, hash);
  const query = rest.indexOf('?');
  if (query >= 0) rest = rest.slice(0, query);
  if (rest === '') return { path: from, fragment };
  const base = rest.startsWith('/') ? '' : folderOf(from);
  const segments: string[] = [];
  for (const segment of (base + rest).split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      // Like a browser, ".." at the top stays at the top.
      segments.pop();
    } else {
      segments.push(decode(segment));
    }
  }
  return { path: segments.join('/'), fragment };
}

const TYPES: Record<string, string> = {
  xhtml: 'application/xhtml+xml',
  xht: 'application/xhtml+xml',
  xml: 'application/xhtml+xml',
  html: 'text/html',
  htm: 'text/html',
  svg: 'image/svg+xml',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  avif: 'image/avif',
  bmp: 'image/bmp',
  css: 'text/css',
  ncx: 'application/x-dtbncx+xml',
  opf: 'application/oebps-package+xml',
  otf: 'font/otf',
  ttf: 'font/ttf',
  woff: 'font/woff',
  woff2: 'font/woff2',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  ogg: 'audio/ogg',
  mp4: 'video/mp4',
  webm: 'video/webm',
  smil: 'application/smil+xml',
  js: 'text/javascript',
};

export function typeByExtension(path: string): string {
  const dot = path.lastIndexOf('.');
  return (dot >= 0 && TYPES[path.slice(dot + 1).toLowerCase()]) || 'application/octet-stream';
}

/** The type to hand the engine for a file: fonts declared with old names get a usable one. */
export function blobType(declared: string, path: string): string {
  const type = declared.toLowerCase();
  const byExtension = typeByExtension(path);
  // Fonts come with a zoo of declared types; the extension names them reliably.
  if (!type || type === 'application/octet-stream' || byExtension.startsWith('font/')) return byExtension;
  return type;
}
