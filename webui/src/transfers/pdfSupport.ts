// Whether the service makes PDF files of notes. Unknown until the first try; once it says no,
// the note menu offers printing to PDF instead. Held for this run only, so that a service
// that learns PDF later is asked again at the next start.
export type PdfSupport = 'unknown' | 'no';

const listeners = new Set<() => void>();
let current: PdfSupport = 'unknown';

export const pdfSupport = {
  get: (): PdfSupport => current,
  set(value: PdfSupport): void {
    if (value === current) return;
    current = value;
    for (const listener of [...listeners]) listener();
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
};
