// The sidebar's shortcuts: saved searches, notes, notebooks, tags and stacks the user pinned
// there, in their order. Targets not on this device are left out.
import { NavLink } from 'react-router';
import type { Shortcut } from '../../data/records';
import type { Snapshot } from '../../data/snapshot';
import { useSnapshot } from '../../data/useSnapshot';
import { useLanguage, useText } from '../../i18n/useText';
import type { Language } from '../../i18n/language';
import { rowTitle } from '../../lists/row';
import { useApp } from '../app/context';
import { searchHref } from '../search/useRunQuery';

interface ShortcutLink {
  readonly id: string;
  readonly to: string;
  readonly name: string;
}

function linkOf(shortcut: Shortcut, snapshot: Snapshot, language: Language, stackName: (name: string) => string): ShortcutLink | null {
  const { target } = shortcut;
  const id = shortcut.id;
  switch (target.kind) {
    case 'search': {
      const search = snapshot.savedSearches.find((s) => s.id === target.id);
      return search ? { id, to: searchHref(search.query), name: search.name } : null;
    }
    case 'note': {
      const note = snapshot.notes.find((n) => n.id === target.id && n.trashedAt === null);
      return note ? { id, to: `/notes/${encodeURIComponent(note.id)}`, name: rowTitle(note, language) } : null;
    }
    case 'notebook': {
      const notebook = snapshot.notebooks.find((nb) => nb.id === target.id);
      return notebook ? { id, to: `/notebooks/${encodeURIComponent(notebook.id)}`, name: notebook.name } : null;
    }
    case 'tag': {
      const tag = snapshot.tags.find((tg) => tg.id === target.id);
      return tag ? { id, to: `/tags/${encodeURIComponent(tag.id)}`, name: tag.name } : null;
    }
    case 'stack':
      return { id, to: `/stacks/${encodeURIComponent(target.name)}`, name: stackName(target.name) };
  }
}

export function ShortcutList() {
  const t = useText();
  const language = useLanguage();
  const { store } = useApp();
  const snapshot = useSnapshot(store);
  const links = snapshot.shortcuts
    .map((s) => linkOf(s, snapshot, language, (name) => t('list.stack', { name })))
    .filter((link): link is ShortcutLink => link !== null);
  if (links.length === 0) return null;
  return (
    <nav className="sidebar-shortcuts" aria-labelledby="shortcuts-heading">
      <h2 id="shortcuts-heading">{t('list.shortcuts')}</h2>
      <ul>
        {links.map((link) => (
          <li key={link.id}>
            <NavLink to={link.to} end>
              {link.name}
            </NavLink>
          </li>
        ))}
      </ul>
    </nav>
  );
}
