// Which page an address leads to, signed in or out. Plain functions, so that the rules are
// tested without a browser; the App applies them as redirects.

export interface Location {
  pathname: string;
  search: string;
  hash: string;
}

export const SIGNED_OUT_PAGES = ['/login', '/signup', '/reset'] as const;

// Pages of the signed-in application (":x?" marks an optional last segment).
const SIGNED_IN_PAGES = [
  '/home',
  '/notes/:noteId?',
  '/calendar',
  '/notebooks',
  '/notebooks/:notebookId/:noteId?',
  '/stacks/:stack/:noteId?',
  '/tags',
  '/tags/:tagId/:noteId?',
  '/shortcuts',
  '/search/:noteId?',
  '/trash/:noteId?',
  '/shared',
  '/join/:token',
  '/p/:token',
  '/access-requests/:requestId',
  '/templates',
  '/settings/:tab?',
  '/history/:noteId',
  '/share/note/:noteId',
  '/share/notebook/:notebookId',
  '/attachment/:attachmentId',
  '/create',
  '/reset-password',
] as const;

function matches(pattern: string, path: string): boolean {
  const want = pattern.split('/').slice(1);
  const have = path.split('/').slice(1);
  if (have.length > want.length) return false;
  return want.every((part, i) => {
    const value = have[i];
    if (part.startsWith(':')) return part.endsWith('?') ? value === undefined || value !== '' : value !== undefined && value !== '';
    return value === part;
  });
}

export function isAppPage(pathname: string): boolean {
  return SIGNED_IN_PAGES.some((pattern) => matches(pattern, pathname));
}

function isSignedOutPage(pathname: string): boolean {
  return (SIGNED_OUT_PAGES as readonly string[]).includes(pathname);
}

/** Where a signed-out visitor goes instead; null to stay. */
export function signedOutRedirect(location: Location): string | null {
  const { pathname, search, hash } = location;
  if (isSignedOutPage(pathname)) return null;
  // The new-password page needs the session a mail link brings; without it the link failed.
  if (pathname === '/reset-password') return '/login?error=link';
  if (pathname === '/' || pathname === '/home') return '/login';
  return `/login?next=${encodeURIComponent(pathname + search + hash)}`;
}

/** Where a signed-in user goes instead; null to stay. */
export function signedInRedirect(location: Location): string | null {
  const { pathname, search } = location;
  const query = new URLSearchParams(search);
  if (pathname === '/login') {
    // A return from an external sign-in (linking, too) or an ending session still needs the page.
    return query.has('oauth') || query.has('error') ? null : '/home';
  }
  if (isSignedOutPage(pathname)) return '/home';
  const join = /^\/p\/([^/]+)$/.exec(pathname);
  if (join) return `/join/${join[1]}`;
  const shareNote = /^\/share\/note\/([^/]+)$/.exec(pathname);
  if (shareNote) return `/notes/${shareNote[1]}?share=1`;
  const shareNotebook = /^\/share\/notebook\/([^/]+)$/.exec(pathname);
  if (shareNotebook) return `/notebooks?share=${shareNotebook[1]}`;
  if (!isAppPage(pathname)) return '/home';
  return null;
}
