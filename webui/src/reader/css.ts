// Stylesheets of a book: @import rules inlined (each file once), url() references turned into
// object addresses of the book's files; anything that would load from elsewhere is neutralised.
import { hasScheme, resolveHref } from './paths';

export interface CssSources {
  /** Object address of a book file, or null when the book cannot provide it. */
  url(path: string): Promise<string | null>;
  /** Text of a stylesheet of the book, or null when it is missing. */
  text(path: string): Promise<string | null>;
}

/** What a reference that may not load becomes: a valid address that loads nothing. */
export const EMPTY_URL = 'data:,';

const IMPORT =
  /@import\s+(?:url\(\s*(?:"([^"]*)"|'([^']*)'|([^)"'\s]*))\s*\)|"([^"]*)"|'([^']*)')\s*([^;{}]*);?/gi;
const URL_FUNCTION = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)"'\s]*))\s*\)/gi;

async function replaceAsync(
  text: string,
  pattern: RegExp,
  replace: (match: RegExpExecArray) => Promise<string>,
): Promise<string> {
  const parts: (string | Promise<string>)[] = [];
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    parts.push(text.slice(last, match.index), replace(match as RegExpExecArray));
    last = match.index + match[0].length;
  }
  if (!parts.length) return text;
  parts.push(text.slice(last));
  return (await Promise.all(parts)).join('');
}

function quote(url: string): string {
  return `url("${url.replace(/["\\\n]/g, (c) => `\\${c === '\n' ? 'a ' : c}`)}")`;
}

/** The address a reference in a book file turns into (fragment-only and data: stay). */
export async function bookUrl(from: string, ref: string, sources: Pick<CssSources, 'url'>): Promise<string> {
  const trimmed = ref.trim();
  if (trimmed.startsWith('#')) return trimmed;
  if (/^data:/i.test(trimmed)) return trimmed;
  if (trimmed === '' || hasScheme(trimmed)) return EMPTY_URL;
  const resolved = resolveHref(from, trimmed);
  if (!resolved) return EMPTY_URL;
  const url = await sources.url(resolved.path);
  if (!url) return EMPTY_URL;
  return resolved.fragment ? `${url}#${resolved.fragment}` : url;
}

const ESCAPE = /\\([0-9a-f]{1,6})\s?|\\([^\n0-9a-f])/gi;

/** Only escapes of name characters are decoded: nothing else could change what is parsed. */
function unescapeName(name: string): string {
  return name.replace(ESCAPE, (escape, hex: string | undefined, char: string | undefined) => {
    const code = hex ? parseInt(hex, 16) : char!.codePointAt(0)!;
    const decoded = code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
    return /^[\w-]$/.test(decoded) ? decoded : escape;
  });
}

/**
 * At-rule and function names never carry escapes in real stylesheets; decoded, "@\69mport"
 * and "u\72l(" are seen for what the engine takes them to be.
 */
function plainNames(css: string): string {
  return css.replace(/(@?)((?:[\w-]|\\[0-9a-f]{1,6}\s?|\\[^\n0-9a-f])+)(\(?)/gi, (match, at: string, name: string, paren: string) =>
    (at || paren) && name.includes('\\') ? at + unescapeName(name) + paren : match,
  );
}

/** image-set() also takes bare strings as addresses: they become url() like the rest. */
function imageSetUrls(css: string): string {
  let out = '';
  let last = 0;
  for (const match of css.matchAll(/image-set\(/gi)) {
    if (match.index < last) continue;
    let depth = 1;
    let at = match.index + match[0].length;
    const start = at;
    while (at < css.length && depth > 0) {
      const c = css[at];
      if (c === '"' || c === "'") {
        const close = css.indexOf(c, at + 1);
        at = close < 0 ? css.length : close + 1;
        continue;
      }
      if (c === '(') depth++;
      else if (c === ')') depth--;
      at++;
    }
    const inner = css
      .slice(start, at - 1)
      .replace(/url\([^)]*\)|"([^"]*)"|'([^']*)'/gi, (m, d: string | undefined, s: string | undefined) =>
        d !== undefined || s !== undefined ? `url("${d ?? s}")` : m,
      );
    out += css.slice(last, start) + inner + ')';
    last = at;
  }
  return out + css.slice(last);
}

/** Rewrites url() references of a piece of CSS found in the file `from`. */
export function rewriteUrls(css: string, from: string, sources: Pick<CssSources, 'url'>): Promise<string> {
  const plain = imageSetUrls(plainNames(css));
  return replaceAsync(plain, URL_FUNCTION, async (m) => quote(await bookUrl(from, m[1] ?? m[2] ?? m[3] ?? '', sources)));
}

/**
 * A stylesheet ready for the chapter: imports inlined (a media condition becomes an @media
 * block) and url() rewritten. `seen` keeps each file to one appearance and ends cycles.
 */
export async function prepareCss(
  css: string,
  from: string,
  sources: CssSources,
  seen: Set<string> = new Set([from]),
): Promise<string> {
  // NUL marks where imported sheets go back in, after this sheet's own url() are rewritten.
  const clean = plainNames(css)
    .replace(/\0/g, '\uFFFD')
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/@charset\s+[^;]*;/gi, '');
  const imported: Promise<string>[] = [];
  const marked = clean.replace(IMPORT, (...m: (string | undefined)[]) => {
    const ref = (m[1] ?? m[2] ?? m[3] ?? m[4] ?? m[5] ?? '').trim();
    const resolved = !ref || hasScheme(ref) ? null : resolveHref(from, ref);
    if (!resolved || seen.has(resolved.path)) return '';
    seen.add(resolved.path);
    const condition = (m[6] ?? '').trim();
    imported.push(
      sources.text(resolved.path).then(async (text) => {
        if (text === null) return '';
        const body = await prepareCss(text, resolved.path, sources, seen);
        return condition ? `@media ${condition} {\n${body}\n}\n` : `${body}\n`;
      }),
    );
    return `\0${imported.length - 1}\0`;
  });
  const [own, sheets] = await Promise.all([rewriteUrls(marked, from, sources), Promise.all(imported)]);
  return own.replace(/\0(\d+)\0/g, (_, i: string) => sheets[Number(i)] ?? '');
}

/** Whether the CSS sets a vertical writing mode (such chapters scroll instead of paging). */
export function isVertical(css: string): boolean {
  return /(?:^|[;{\s])(?:-epub-|-webkit-)?writing-mode\s*:\s*(?:vertical-|tb)/i.test(css);
}
