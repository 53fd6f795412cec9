// Asking the owner for access to a note: for people who may only read it, and for people who
// reached a note they cannot open. Shows the state of an earlier request.
import { useEffect, useId, useState, type FormEvent } from 'react';
import { ApiError } from '../../data/api';
import { useLanguage, useText } from '../../i18n/useText';
import { accessState, requestAccess, type RequestState } from '../../sharing/api';
import { useApp } from '../app/context';
import { serviceMessage } from './serviceMessage';

export const MESSAGE_LIMIT = 500;

export function AskAccess({ noteId, label }: { noteId: string; label: string }) {
  const t = useText();
  const lang = useLanguage();
  const { account } = useApp();
  const messageId = useId();
  const [state, setState] = useState<{ state: RequestState; retryAt: string | null } | null>(null);
  const [open, setOpen] = useState(false);
  const [message, setMessage] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);

  useEffect(() => {
    let live = true;
    accessState(account, noteId).then(
      (s) => live && setState(s),
      () => live && setState({ state: 'none', retryAt: null }),
    );
    return () => {
      live = false;
    };
  }, [account, noteId]);

  function submit(e: FormEvent): void {
    e.preventDefault();
    if (sending) return;
    setSending(true);
    requestAccess(account, noteId, message).then(
      () => {
        setSending(false);
        setOpen(false);
        setSent(true);
        setState({ state: 'requested', retryAt: null });
      },
      (err: unknown) => {
        setSending(false);
        if (err instanceof ApiError && err.status === 429 && err.code === 'already_requested') {
          setOpen(false);
          setState({ state: 'requested', retryAt: null });
        } else if (err instanceof ApiError && err.status === 409) {
          setOpen(false);
          setState({ state: 'has_access', retryAt: null });
        } else setError(serviceMessage(err, t('error.generic')));
      },
    );
  }

  if (state === null) return null;
  if (state.state === 'requested') return <p role="status">{t(sent ? 'share.asked' : 'share.alreadyAsked')}</p>;
  if (state.state === 'has_access') return <p role="status">{t('share.hasAccess')}</p>;
  if (state.state === 'not_found') return <p role="status">{t('share.noNote')}</p>;
  if (state.state === 'denied' && state.retryAt)
    return (
      <p role="status">
        {t('share.denied', {
          date: new Intl.DateTimeFormat(lang, { day: 'numeric', month: 'long', hour: '2-digit', minute: '2-digit' }).format(new Date(state.retryAt)),
        })}
      </p>
    );
  if (!open)
    return (
      <button type="button" onClick={() => setOpen(true)}>
        {label}
      </button>
    );
  return (
    <form className="ask-access" onSubmit={submit}>
      <p className="muted">{t('share.askText')}</p>
      <div className="field">
        <label htmlFor={messageId}>{t('share.message')}</label>
        <textarea
          id={messageId}
          rows={3}
          maxLength={MESSAGE_LIMIT}
          value={message}
          autoFocus
          aria-describedby={`${messageId}-count`}
          onChange={(e) => setMessage(e.target.value)}
        />
        <p id={`${messageId}-count`} className="field-hint">
          {t('share.messageCount', { count: message.length })}
        </p>
      </div>
      {error && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
      <div className="banner-actions">
        <button type="button" onClick={() => setOpen(false)}>
          {t('share.cancel')}
        </button>
        <button type="submit" className="primary" disabled={sending}>
          {t('share.askSend')}
        </button>
      </div>
    </form>
  );
}
