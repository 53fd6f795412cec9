// The share dialog of a note or notebook: who has access and with which role, invitations by
// e-mail and, for a note, its link. People without the right to share see the list only.
import { useEffect, useId, useMemo, useState, type FormEvent } from 'react';
import { useSnapshot } from '../../data/useSnapshot';
import type { TextKey } from '../../i18n/texts';
import { useText } from '../../i18n/useText';
import {
  changeRole, invite, inviteFailure, readLink, removeShare, setLink, type LinkMode, type NoteLink, type Role, type TargetType,
} from '../../sharing/api';
import { canManage, peopleOf, roleOnTarget } from '../../sharing/people';
import { useApp } from '../app/context';
import { Dialog } from '../frame/Dialog';
import { serviceMessage } from './serviceMessage';

const ROLES: readonly Role[] = ['view', 'edit', 'full'];
const ROLE_TEXT: Record<Role, TextKey> = { view: 'share.role.view', edit: 'share.role.edit', full: 'share.role.full' };
const MODES: readonly LinkMode[] = ['restricted', 'view', 'edit'];
const MODE_TEXT: Record<LinkMode, TextKey> = {
  restricted: 'share.link.restricted', view: 'share.link.view', edit: 'share.link.edit',
};

export function ShareDialog({ type, id, onClose }: { type: TargetType; id: string; onClose(): void }) {
  const t = useText();
  const { store, user, account, toast } = useApp();
  const records = useSnapshot(store);
  const role = roleOnTarget(records, user.id, type, id);
  const manages = canManage(role);
  const people = useMemo(() => peopleOf(records.shares, type, id, user.id), [records.shares, type, id, user.id]);
  const [busy, setBusy] = useState<string | null>(null);
  const fail = (e: unknown) => toast(serviceMessage(e, t('error.generic')));

  return (
    <Dialog title={t(type === 'note' ? 'share.titleNote' : 'share.titleNotebook')} onClose={onClose} className="share-dialog">
      {manages ? <InviteForm type={type} id={id} /> : <p className="muted">{t('share.onlyManagers')}</p>}
      <section aria-labelledby="share-people">
        <h3 id="share-people" className="share-heading">
          {t('share.people')}
        </h3>
        {people.length === 0 ? (
          <p className="muted">{t('share.nobody')}</p>
        ) : (
          <ul className="share-people">
            {people.map((p) => (
              <li key={p.shareId} className="share-person">
                <span className="share-email">
                  {p.email}
                  {p.self && <span className="muted"> ({t('share.you')})</span>}
                  {p.pending && <span className="badge">{t('share.pending')}</span>}
                </span>
                {manages ? (
                  <>
                    <select
                      aria-label={t('share.roleFor', { email: p.email })}
                      value={p.role}
                      disabled={busy === p.shareId}
                      onChange={(e) => {
                        setBusy(p.shareId);
                        changeRole(account, p.shareId, e.target.value)
                          .then(() => toast(t('share.roleChanged', { email: p.email })), fail)
                          .finally(() => setBusy(null));
                      }}
                    >
                      {ROLES.map((r) => (
                        <option key={r} value={r}>
                          {t(ROLE_TEXT[r])}
                        </option>
                      ))}
                    </select>
                    <button
                      type="button"
                      className="danger"
                      aria-label={t('share.removeFor', { email: p.email })}
                      disabled={busy === p.shareId}
                      onClick={() => {
                        setBusy(p.shareId);
                        removeShare(account, p.shareId)
                          .then(() => toast(t('share.removed', { email: p.email })), fail)
                          .finally(() => setBusy(null));
                      }}
                    >
                      {t('share.remove')}
                    </button>
                  </>
                ) : (
                  <span className="count">{ROLES.includes(p.role as Role) ? t(ROLE_TEXT[p.role as Role]) : p.role}</span>
                )}
              </li>
            ))}
          </ul>
        )}
      </section>
      {manages && type === 'note' && <LinkSection noteId={id} />}
    </Dialog>
  );
}

function InviteForm({ type, id }: { type: TargetType; id: string }) {
  const t = useText();
  const { account, toast } = useApp();
  const emailId = useId();
  const roleId = useId();
  const [email, setEmail] = useState('');
  const [role, setRole] = useState<Role>('edit');
  const [error, setError] = useState<{ field: boolean; text: string } | null>(null);
  const [sending, setSending] = useState(false);

  function submit(e: FormEvent): void {
    e.preventDefault();
    if (sending || email.trim() === '') return;
    setSending(true);
    invite(account, type, id, email, role).then(
      (sent) => {
        setSending(false);
        setError(null);
        setEmail('');
        toast(t('share.sent', { email: sent }));
      },
      (err: unknown) => {
        setSending(false);
        // The input stays as typed, so that a typo can be mended.
        const failure = inviteFailure(err);
        if (failure?.kind === 'email') setError({ field: true, text: t('share.checkEmail') });
        else setError({ field: false, text: failure?.text || serviceMessage(err, t('error.generic')) });
      },
    );
  }

  return (
    <form className="share-invite" onSubmit={submit} noValidate>
      <h3 className="share-heading">{t('share.invite')}</h3>
      <div className="share-invite-row">
        <div className="field">
          <label htmlFor={emailId}>{t('share.email')}</label>
          <input
            id={emailId}
            type="email"
            autoComplete="off"
            value={email}
            aria-invalid={error?.field ? true : undefined}
            aria-describedby={error ? `${emailId}-error` : undefined}
            onChange={(e) => setEmail(e.target.value)}
          />
        </div>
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
        <button type="submit" className="primary" disabled={sending || email.trim() === ''}>
          {t('share.send')}
        </button>
      </div>
      {error && (
        <p id={`${emailId}-error`} className="field-error" role="alert">
          {error.text}
        </p>
      )}
    </form>
  );
}

function LinkSection({ noteId }: { noteId: string }) {
  const t = useText();
  const { account, toast } = useApp();
  const modeId = useId();
  const [link, setLinkState] = useState<NoteLink | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    readLink(account, noteId).then(
      (l) => live && setLinkState(l),
      (e: unknown) => live && setError(serviceMessage(e, t('error.generic'))),
    );
    return () => {
      live = false;
    };
  }, [account, noteId]);

  const copy = (url: string, done: string) =>
    navigator.clipboard.writeText(url).then(
      () => toast(done),
      () => toast(t('share.copyFailed')),
    );

  function choose(mode: LinkMode): void {
    if (!link) return;
    setBusy(true);
    setLink(account, noteId, mode, link.url).then(
      (next) => {
        setBusy(false);
        setError(null);
        setLinkState(next);
        if (mode === 'restricted') toast(t('share.linkOff'));
        else void copy(next.url, t('share.linkOn'));
      },
      (e: unknown) => {
        setBusy(false);
        setError(serviceMessage(e, t('error.generic')));
      },
    );
  }

  return (
    <section aria-labelledby="share-link" className="share-link">
      <h3 id="share-link" className="share-heading">
        {t('share.link')}
      </h3>
      {link === null && error === null && <p className="muted">{t('share.loading')}</p>}
      {link && (
        <div className="share-invite-row">
          <div className="field">
            <label htmlFor={modeId}>{t('share.linkMode')}</label>
            <select id={modeId} value={link.mode} disabled={busy} onChange={(e) => choose(e.target.value as LinkMode)}>
              {MODES.map((m) => (
                <option key={m} value={m}>
                  {t(MODE_TEXT[m])}
                </option>
              ))}
            </select>
          </div>
          {link.mode !== 'restricted' && (
            <button type="button" onClick={() => void copy(link.url, t('share.copied'))}>
              {t('share.copy')}
            </button>
          )}
        </div>
      )}
      {link && link.mode !== 'restricted' && (
        <input className="share-url" readOnly value={link.url} aria-label={t('share.link')} onFocus={(e) => e.target.select()} />
      )}
      {error && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
