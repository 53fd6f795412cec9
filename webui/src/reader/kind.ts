// Which attachments are EPUB books: the type says so, or a generic archive type (or none) comes
// with a name ending in ".epub".
export const EPUB_TYPE = 'application/epub+zip';

const GENERIC = /^application\/(octet-stream|zip|x-zip-compressed|x-zip)$/i;

export function isEpub(mime: string | null | undefined, fileName: string | null | undefined): boolean {
  const type = (mime ?? '').trim();
  if (type.toLowerCase() === EPUB_TYPE) return true;
  return (type === '' || GENERIC.test(type)) && (fileName ?? '').toLowerCase().endsWith('.epub');
}
