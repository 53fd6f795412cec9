// "Save search": a name for the query, and a shortcut to it unless the user unticks that.
import { useEffect, useId, useRef, useState } from 'react';
import { ValidationError } from '../../data/errors';
import { NAME_LIMIT } from '../../data/writes';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';

export function SaveSearchDialog({ query, onClose }: { query: string; onClose(): void }) {
  const t = useText();
  const { store, toast } = useApp();
  const [name, setName] = useState('');
  const [shortcut, setShortcut] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const titleId = useId();
  const nameId = useId();
  const errorId = useId();
  const dialog = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  async function save(): Promise<void> {
    setBusy(true);
    try {
      const id = await store.saveSearch(name, query);
      if (shortcut) await store.addShortcut({ kind: 'search', id });
      toast(shortcut ? t('search.savedToShortcuts') : t('search.saved'));
      onClose();
    } catch (e) {
      if (e instanceof ValidationError) setError(e.message);
      else toast(t('error.generic'));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} ref={dialog}>
      <form
        className="dialog-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!busy) void save();
        }}
      >
        <h2 id={titleId}>{t('search.save')}</h2>
        <p className="dialog-query muted">{query}</p>
        <div className="field">
          <label htmlFor={nameId}>{t('search.name')}</label>
          <input
            id={nameId}
            autoFocus
            value={name}
            maxLength={NAME_LIMIT}
            aria-invalid={error ? true : undefined}
            aria-describedby={error ? errorId : undefined}
            onChange={(e) => {
              setName(e.target.value);
              setError(null);
            }}
          />
          {error && (
            <p id={errorId} className="field-error" role="alert">
              {error}
            </p>
          )}
        </div>
        <label className="check">
          <input type="checkbox" checked={shortcut} onChange={(e) => setShortcut(e.target.checked)} />
          {t('search.addToShortcuts')}
        </label>
        <div className="dialog-actions">
          <button type="button" onClick={onClose}>
            {t('search.cancel')}
          </button>
          <button type="submit" className="primary" disabled={busy}>
            {t('search.save')}
          </button>
        </div>
      </form>
      </div>
    </div>
  );
}
