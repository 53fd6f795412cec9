// The changes of a shared note in its note view: who edited it last, and on demand the
// comparison of the version the user last saw with the current text, naming who made each
// change. Closing the view (or leaving the note) after fresh changes marks them seen.
import { useEffect, useRef, useState } from 'react';
import type { Note } from '../../data/records';
import { compareOffThread, type Comparison } from '../../history';
import { loadChanges, markSeen, type Changes } from '../../history/api';
import {
  CHANGES_REPEAT_MS,
  CHANGES_REPEAT_TIMES,
  changesComparison,
  changesHeading,
  changesLagBehind,
  editedByLine,
  stepAuthors,
  versionDate,
} from '../../history/views';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { useNow } from '../app/useNow';
import { DiffDocument } from './DiffDocument';
import './history.css';
import { TitleParts } from './TitleParts';
import { errorText, useDocumentTexts } from './shared';

export function ChangesView({ note }: { note: Note }) {
  const t = useText();
  const lang = useLanguage();
  const { account, user } = useApp();
  const now = useNow();
  const texts = useDocumentTexts();
  const [changes, setChanges] = useState<Changes | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [comparison, setComparison] = useState<Comparison | null>(null);
  const [looked, setLooked] = useState(false);
  // Fresh changes the user has looked at, to be reported seen when the view closes.
  const toMark = useRef<string | null>(null);
  const lastEdit = { updatedBy: note.updatedBy, updatedAt: note.updatedAt, ownerId: note.ownerId };
  const lastEditRef = useRef(lastEdit);
  lastEditRef.current = lastEdit;

  useEffect(() => {
    const abort = new AbortController();
    let repeats = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const load = () =>
      loadChanges(account, note.id, abort.signal).then(
        (answer) => {
          setChanges(answer);
          setError(null);
          // The note can say someone changed it before the service's steps show it.
          if (repeats < CHANGES_REPEAT_TIMES && changesLagBehind(lastEditRef.current, user.id, answer)) {
            repeats++;
            timer = setTimeout(load, CHANGES_REPEAT_MS);
          }
        },
        (e: unknown) => {
          if (!abort.signal.aborted) setError(errorText(e, t));
        },
      );
    void load();
    return () => {
      abort.abort();
      clearTimeout(timer);
    };
  }, [account, note.id, user.id, t]);

  useEffect(() => {
    if (!open || !changes) return;
    const abort = new AbortController();
    setComparison(null);
    if (changes.fresh) {
      toMark.current = changes.current.versionId;
      setLooked(true);
    }
    compareOffThread(changesComparison(changes, user.id, lang), { signal: abort.signal }).then(setComparison, (e: unknown) => {
      if (!abort.signal.aborted) setError(errorText(e, t));
    });
    return () => abort.abort();
  }, [open, changes, user.id, lang, t]);

  const reportSeen = () => {
    if (toMark.current === null) return;
    void markSeen(account, note.id, toMark.current);
    toMark.current = null;
  };
  const reportSeenRef = useRef(reportSeen);
  reportSeenRef.current = reportSeen;
  // Leaving the note counts as closing the view.
  useEffect(() => () => reportSeenRef.current(), []);

  const edited = editedByLine(lastEdit, user.id, changes?.people ?? [], now, lang);
  const fresh = changes?.fresh === true && !looked;

  return (
    <section className="changes" aria-label={t('history.changes')}>
      <div className="changes-bar">
        {edited && <span className="muted edited-by">{edited}</span>}
        <label className="switch">
          <input
            type="checkbox"
            role="switch"
            checked={open}
            disabled={!changes}
            onChange={(e) => {
              setOpen(e.target.checked);
              if (!e.target.checked) reportSeen();
            }}
          />
          {t('history.changes')}
          {fresh && <span className="badge">{t('history.changesNew')}</span>}
        </label>
      </div>
      {error && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
      {open && changes && (
        <div className="changes-panel">
          <p className="muted">{changesHeading(changes, lang)}</p>
          {changes.steps.length > 0 && (
            <div className="who">
              <h2 className="who-heading">{t('history.whoMadeThem')}</h2>
              <ul>
                {stepAuthors(changes, user.id, lang).map((a) => (
                  <li key={a.id ?? ''}>
                    {a.name} <span className="muted">· {versionDate(a.at, lang)}</span>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {comparison ? (
            <article className="version-text">
              <p className="changes-title">
                <TitleParts parts={comparison.title} by={comparison.titleBy} />
              </p>
              <DiffDocument doc={comparison.doc} headingBase={3} {...texts} />
            </article>
          ) : (
            <p className="muted">{t('history.loading')}</p>
          )}
        </div>
      )}
    </section>
  );
}
