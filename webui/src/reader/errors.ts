/**
 * Why a book cannot be shown: "drm" (its chapters are encrypted), "not-epub" (not a zip or no
 * package document) or "broken" (anything else). The reason is for logs, not for people.
 */
export type BookErrorKind = 'drm' | 'not-epub' | 'broken';

export class BookError extends Error {
  readonly kind: BookErrorKind;

  constructor(kind: BookErrorKind, reason: string) {
    super(reason);
    this.name = 'BookError';
    this.kind = kind;
  }
}

export function bookErrorKind(error: unknown): BookErrorKind {
  return error instanceof BookError ? error.kind : 'broken';
}
