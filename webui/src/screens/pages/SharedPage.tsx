// "Shared with me": notes and notebooks others share with the user.
import { useMemo } from 'react';
import { Link, useLocation } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { naturalCollator } from '../../frame/notebookTree';
import { sharedRows } from '../../frame/places';
import type { TextKey } from '../../i18n/texts';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { Empty } from '../app/Notes';
import { removeShare } from '../../sharing/api';
import { inviteOutcome } from '../../sharing/people';
import { serviceMessage } from '../sharing/serviceMessage';

const ROLE: Record<string, TextKey> = { view: 'frame.shared.role.view', edit: 'frame.shared.role.edit', full: 'frame.shared.role.full' };

export function SharedPage() {
  const t = useText();
  const lang = useLanguage();
  const { store, user, account, toast } = useApp();
  const records = useSnapshot(store);
  const outcome = inviteOutcome(useLocation().search);
  const leave = (shareId: string, kind: 'note' | 'notebook') =>
    removeShare(account, shareId).then(
      () => toast(t(kind === 'note' ? 'share.leftNote' : 'share.leftNotebook')),
      (e: unknown) => toast(serviceMessage(e, t('error.generic'))),
    );
  const rows = useMemo(() => sharedRows(records, user.id, naturalCollator(lang)), [records, user.id, lang]);
  return (
    <div className="simple-page">
      <h1>{t('sidebar.shared')}</h1>
      {outcome && (
        <div className="note-banner invite-outcome" role="alert">
          <p>
            <strong>{t(outcome === 'wrong_account' ? 'share.wrongAccountTitle' : 'share.failedTitle')}</strong>
          </p>
          <p>{t(outcome === 'wrong_account' ? 'share.wrongAccountText' : 'share.failedText')}</p>
        </div>
      )}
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
              <button type="button" onClick={() => void leave(row.shareId, row.kind)}>
                {t(row.kind === 'note' ? 'share.leaveNote' : 'share.leaveNotebook')}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
