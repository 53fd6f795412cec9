// `/join/:token`: joins a note through its link and opens it as soon as sync has brought it.
import { useEffect, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { noteAddress } from '../../frame/places';
import { useText } from '../../i18n/useText';
import { joinLink } from '../../sharing/api';
import { useApp } from '../app/context';
import { Empty } from '../app/Notes';
import { serviceMessage } from './serviceMessage';

type Joining = { kind: 'joining' } | { kind: 'waiting'; noteId: string } | { kind: 'failed'; text: string | null };

export function JoinPage() {
  const t = useText();
  const { token = '' } = useParams();
  const { account, store } = useApp();
  const records = useSnapshot(store);
  const navigate = useNavigate();
  const [joining, setJoining] = useState<Joining>({ kind: 'joining' });

  useEffect(() => {
    let live = true;
    joinLink(account, token).then(
      (noteId) => live && setJoining({ kind: 'waiting', noteId }),
      (e: unknown) => {
        if (!live) return;
        const status = (e as { status?: unknown }).status;
        setJoining({ kind: 'failed', text: status === 404 ? null : serviceMessage(e, t('error.generic')) });
      },
    );
    return () => {
      live = false;
    };
  }, [account, token]);

  const arrived = joining.kind === 'waiting' && records.notes.some((n) => n.id === joining.noteId);
  useEffect(() => {
    if (arrived && joining.kind === 'waiting') navigate(noteAddress(joining.noteId), { replace: true });
  }, [arrived]);

  return (
    <div className="simple-page">
      <h1>{t('share.joinTitle')}</h1>
      {joining.kind === 'failed' ? (
        <Empty title={t('share.joinFailedTitle')} text={joining.text ?? t('share.joinFailedText')} />
      ) : (
        <p role="status" className="muted">
          {t('share.joinWaiting')}
        </p>
      )}
    </div>
  );
}
