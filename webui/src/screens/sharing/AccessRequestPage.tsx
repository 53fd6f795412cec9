// `/access-requests/:requestId`: the owner's answer to a request for access, with the role.
import { useEffect, useId, useState } from 'react';
import { Link, useParams } from 'react-router';
import { noteAddress } from '../../frame/places';
import type { TextKey } from '../../i18n/texts';
import { useText } from '../../i18n/useText';
import { readAccessRequest, resolveAccessRequest, type AccessRequest, type Role } from '../../sharing/api';
import { useApp } from '../app/context';
import { Empty } from '../app/Notes';
import { serviceMessage } from './serviceMessage';

const ROLES: readonly Role[] = ['view', 'edit', 'full'];
const ROLE_TEXT: Record<Role, TextKey> = { view: 'share.role.view', edit: 'share.role.edit', full: 'share.role.full' };
const STATE_TEXT: Record<AccessRequest['status'], TextKey> = {
  pending: 'share.state.pending', granted: 'share.state.granted', denied: 'share.state.denied',
};

export function AccessRequestPage() {
  const t = useText();
  const { requestId = '' } = useParams();
  const { account, toast } = useApp();
  const roleId = useId();
  const [request, setRequest] = useState<AccessRequest | null | 'missing'>(null);
  const [role, setRole] = useState<Role>('edit');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    readAccessRequest(account, requestId).then(
      (r) => live && setRequest(r),
      (e: unknown) => {
        if (!live) return;
        if ((e as { status?: unknown }).status === 404) setRequest('missing');
        else setError(serviceMessage(e, t('error.generic')));
      },
    );
    return () => {
      live = false;
    };
  }, [account, requestId]);

  function answer(grant: boolean): void {
    if (typeof request !== 'object' || request === null) return;
    setBusy(true);
    resolveAccessRequest(account, request.id, grant, role).then(
      () => {
        setBusy(false);
        setError(null);
        setRequest({ ...request, status: grant ? 'granted' : 'denied' });
        toast(t(grant ? 'share.granted' : 'share.deniedDone'));
      },
      (e: unknown) => {
        setBusy(false);
        setError(serviceMessage(e, t('error.generic')));
      },
    );
  }

  return (
    <div className="simple-page access-request">
      <h1>{t('share.requestTitle')}</h1>
      {request === 'missing' && <Empty title={t('share.requestMissing')} />}
      {request === null && error === null && <p className="muted">{t('share.loading')}</p>}
      {typeof request === 'object' && request !== null && (
        <>
          <p>
            <strong>{t('share.requestFrom', { email: request.requesterEmail, title: request.noteTitle || t('note.untitled') })}</strong>
          </p>
          {request.message && (
            <figure className="request-message">
              <figcaption className="muted">{t('share.requestMessage')}</figcaption>
              <blockquote>{request.message}</blockquote>
            </figure>
          )}
          <p role="status">{t(STATE_TEXT[request.status])}</p>
          {request.status === 'pending' ? (
            <div className="share-invite-row">
              <div className="field">
                <label htmlFor={roleId}>{t('share.role')}</label>
                <select id={roleId} value={role} onChange={(e) => setRole(e.target.value as Role)}>
                  {ROLES.map((r) => (
                    <option key={r} value={r}>
                      {t(ROLE_TEXT[r])}
                    </option>
                  ))}
                </select>
              </div>
              <button type="button" className="primary" disabled={busy} onClick={() => answer(true)}>
                {t('share.grant')}
              </button>
              <button type="button" disabled={busy} onClick={() => answer(false)}>
                {t('share.deny')}
              </button>
            </div>
          ) : (
            <Link to={noteAddress(request.noteId)}>{t('share.openNote')}</Link>
          )}
        </>
      )}
      {error && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
