// The baseline of the notebook switch: the same notebook's list from the same records, in a bare
// React component with nothing around it (no router, no store, no frame). Built as one script
// and run inside the application's page, so that both sides share the engine, the styles and the
// window.
import { createRoot } from 'react-dom/client';

export interface BareNote {
  id: string;
  notebookId: string;
  title: string;
  snippet: string;
  updatedAt: string;
}

function BareList({ notes, notebookId, label }: { notes: readonly BareNote[]; notebookId: string; label: string }) {
  const rows = notes
    .filter((n) => n.notebookId === notebookId)
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
  return (
    <ul className="note-list rich" aria-label={label}>
      {rows.map((n) => (
        <li key={n.id}>
          <a href={`#${n.id}`}>
            <span className="note-title">{n.title}</span>
            <span className="note-snippet">{n.snippet}</span>
          </a>
        </li>
      ))}
    </ul>
  );
}

const host = document.createElement('div');
host.style.cssText = 'position:fixed;inset:0 auto 0 0;width:420px;overflow:auto;z-index:9999;background:#fff';
document.body.append(host);
const root = createRoot(host);
let notes: readonly BareNote[] = [];

(window as unknown as { __bare: unknown }).__bare = {
  load(records: readonly BareNote[]) {
    notes = records;
  },
  render(notebookId: string, label: string) {
    root.render(<BareList key={notebookId} notes={notes} notebookId={notebookId} label={label} />);
  },
  clear() {
    root.render(null);
  },
};
