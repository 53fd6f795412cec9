// The note open beside a list, read from the address; the trash's notes are not movable.
const LIST_WITH_NOTE = /^\/(?:notes|search|notebooks\/[^/]+|stacks\/[^/]+|tags\/[^/]+)\/([^/]+)$/;

export function movableNoteOf(pathname: string): string | null {
  const match = LIST_WITH_NOTE.exec(pathname);
  return match ? decodeURIComponent(match[1]!) : null;
}
