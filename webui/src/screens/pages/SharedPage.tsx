// "Shared with me": notes and notebooks others share with the user.
import { useMemo } from 'react';
import { Link } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { naturalCollator } from '../../frame/notebookTree';
import { sharedRows } from '../../frame/places';
import type { TextKey } from '../../i18n/texts';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { Empty } from '../app/Notes';

const ROLE: Record<string, TextKey> = { view: 'frame.shared.role.view', edit: 'frame.shared.role.edit', full: 'frame.shared.role.full' };

export function SharedPage() {
  const t = useText();
  const lang = useLanguage();
  const { store, user } = useApp();
  const records = useSnapshot(store);
  const rows = useMemo(() => sharedRows(records, user.id, naturalCollator(lang)), [records, user.id, lang]);
  return (
    <div className="simple-page">
      <h1>{t('sidebar.shared')}</h1>
      {rows.length === 0 ? (
        <Empty title={t('frame.shared.none')} text={t('frame.shared.noneText')} />
      ) : (
        <ul className="manage-list" aria-label={t('sidebar.shared')}>
          {rows.map((row) => (
            <li key={row.shareId} className="manage-row">
              {row.label === null ? (
                <span className="manage-name muted">{t('frame.shared.onItsWay')}</span>
              ) : (
                <Link to={row.address} className="manage-name">
                  {row.label || t('note.untitled')}
                </Link>
              )}
              <span className="count">
                {t(row.kind === 'note' ? 'frame.kind.note' : 'frame.kind.notebook')} · {ROLE[row.role] ? t(ROLE[row.role]!) : row.role}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
