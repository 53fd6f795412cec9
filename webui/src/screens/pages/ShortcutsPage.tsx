// Shortcuts: the places the user pinned for one click, in their order.
import { useMemo } from 'react';
import { Link } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { shortcutRows } from '../../frame/places';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { Empty } from '../app/Notes';
import { useFailure } from '../frame/useFailure';

export function ShortcutsPage() {
  const t = useText();
  const { store } = useApp();
  const records = useSnapshot(store);
  const fail = useFailure();
  const rows = useMemo(() => shortcutRows(records), [records]);
  return (
    <div className="simple-page">
      <h1>{t('sidebar.shortcuts')}</h1>
      {rows.length === 0 ? (
        <Empty title={t('frame.shortcuts.none')} text={t('frame.shortcuts.noneText')} />
      ) : (
        <ul className="manage-list" aria-label={t('sidebar.shortcuts')}>
          {rows.map((row) => {
            const name = row.label === null ? t('frame.shortcuts.missing') : row.label || t('note.untitled');
            return (
              <li key={row.shortcut.id} className="manage-row">
                {row.address ? (
                  <Link to={row.address} className="manage-name">
                    {name}
                  </Link>
                ) : (
                  <span className="manage-name muted">{name}</span>
                )}
                <span className="count">{t(`frame.kind.${row.kind}`)}</span>
                <button type="button" className="icon-button" aria-label={t('frame.shortcuts.remove', { name })} onClick={() => void store.removeShortcut(row.shortcut.id).catch(fail)}>
                  ×
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
