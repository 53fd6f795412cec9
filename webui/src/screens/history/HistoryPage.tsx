// The version history of a note: its snapshots, newest first, each shown against the one
// before it, downloadable as Markdown and restorable into the editor.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router';
import { ApiError } from '../../data/api';
import { useSnapshot } from '../../data/useSnapshot';
import { asDocument, compareOffThread, versionFileName, versionMarkdown, type Comparison } from '../../history';
import { loadVersion, loadVersions, type Person, type Version, type VersionSummary } from '../../history/api';
import { editorsText, previousVersion, summaryLine, versionDate } from '../../history/views';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import type { RestoreRequest } from '../note/NoteView';
import { DiffDocument } from './DiffDocument';
import './history.css';
import { TitleParts } from './TitleParts';
import { saveBlob } from '../../shell/saveBlob';
import { errorText, useDocumentTexts } from './shared';

type ListState =
  | { kind: 'loading' }
  | { kind: 'unsupported'; message: string }
  | { kind: 'failed'; message: string; notFound: boolean }
  | { kind: 'ready'; versions: VersionSummary[]; authors: Person[] };

type Selected =
  | { kind: 'loading' }
  | { kind: 'failed'; message: string }
  | { kind: 'ready'; version: Version; previous: Version | null; comparison: Comparison | null };

export function HistoryPage() {
  const t = useText();
  const lang = useLanguage();
  const { account, store } = useApp();
  const snapshot = useSnapshot(store);
  const { noteId = '' } = useParams();
  const navigate = useNavigate();
  const note = snapshot.notes.find((n) => n.id === noteId);
  const [loaded, setList] = useState<ListState>({ kind: 'loading' });
  // A note made on this device may not have reached the service yet: it has no versions there.
  const list: ListState = loaded.kind === 'failed' && loaded.notFound && note ? { kind: 'ready', versions: [], authors: [] } : loaded;
  const [attempt, setAttempt] = useState(0);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [selected, setSelected] = useState<Selected>({ kind: 'loading' });
  const [showChanges, setShowChanges] = useState(true);
  const texts = useDocumentTexts();

  useEffect(() => {
    const abort = new AbortController();
    setList({ kind: 'loading' });
    loadVersions(account, noteId, abort.signal).then(
      ({ versions, authors }) => {
        setList({ kind: 'ready', versions, authors });
        setSelectedId(versions[0]?.id ?? null);
      },
      (error: unknown) => {
        if (abort.signal.aborted) return;
        if (error instanceof ApiError && error.status === 501) setList({ kind: 'unsupported', message: error.message });
        else setList({ kind: 'failed', message: errorText(error, t), notFound: error instanceof ApiError && error.status === 404 });
      },
    );
    return () => abort.abort();
  }, [account, noteId, attempt, t]);

  const versions = list.kind === 'ready' ? list.versions : null;
  const authors = list.kind === 'ready' ? list.authors : null;
  const summary = versions?.find((v) => v.id === selectedId) ?? null;

  useEffect(() => {
    if (!versions || !authors || !summary) return;
    const abort = new AbortController();
    const before = previousVersion(versions, summary);
    setSelected({ kind: 'loading' });
    (async () => {
      const [version, previous] = await Promise.all([
        loadVersion(account, noteId, summary.id, abort.signal),
        before ? loadVersion(account, noteId, before.id, abort.signal) : Promise.resolve(null),
      ]);
      setSelected({ kind: 'ready', version, previous, comparison: null });
      const comparison = await compareOffThread(
        {
          before: previous && { content: previous.content, title: previous.title },
          after: { content: version.content, title: version.title },
          steps: [{ content: version.content, title: version.title, by: editorsText(summary, authors, lang) }],
        },
        { signal: abort.signal },
      );
      setSelected({ kind: 'ready', version, previous, comparison });
    })().catch((error: unknown) => {
      if (!abort.signal.aborted) setSelected({ kind: 'failed', message: errorText(error, t) });
    });
    return () => abort.abort();
  }, [account, noteId, versions, authors, summary, lang, t]);

  const download = useCallback(() => {
    if (selected.kind !== 'ready') return;
    const { version } = selected;
    const markdown = versionMarkdown(version.title, version.content, { lang, noteTitle: texts.noteTitle });
    saveBlob(new Blob([markdown], { type: 'text/markdown;charset=utf-8' }), versionFileName(version.title, version.createdAt, lang));
  }, [selected, lang, texts]);

  const trashed = note?.trashedAt != null;

  return (
    <div className="history-page">
      <header className="history-header">
        <Link to={`/notes/${encodeURIComponent(noteId)}`} className="back-link">
          ← {t('history.back')}
        </Link>
        <h1>{t('history.title')}</h1>
        {note && <p className="muted history-note-title">{note.title || t('note.untitled')}</p>}
      </header>
      {list.kind === 'loading' && (
        <p className="muted" role="status">
          {t('history.loading')}
        </p>
      )}
      {list.kind === 'unsupported' && (
        <div className="empty">
          <p className="empty-title">{t('history.unsupported')}</p>
          <p className="muted">{t('history.unsupportedText', { message: list.message })}</p>
        </div>
      )}
      {list.kind === 'failed' && (
        <div className="empty" role="alert">
          <p>{list.message}</p>
          <button type="button" onClick={() => setAttempt((n) => n + 1)}>
            {t('history.retry')}
          </button>
        </div>
      )}
      {list.kind === 'ready' && list.versions.length === 0 && (
        <div className="empty">
          <p className="empty-title">{t('history.empty')}</p>
          <p className="muted">{t('history.emptyText')}</p>
        </div>
      )}
      {list.kind === 'ready' && list.versions.length > 0 && (
        <div className="history-body">
          <nav className="version-list" aria-label={t('history.versions')}>
            <ul>
              {list.versions.map((v, i) => (
                <li key={v.id}>
                  <button
                    type="button"
                    aria-current={v.id === selectedId ? 'true' : undefined}
                    onClick={() => setSelectedId(v.id)}
                  >
                    <span className="version-date">{versionDate(v.createdAt, lang)}</span>
                    <span className="version-editors muted">
                      {i === 0 ? t('history.latest') : ''}
                      {editorsText(v, list.authors, lang)}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          </nav>
          <section className="version-view" aria-live="polite">
            {selected.kind === 'loading' && <p className="muted">{t('history.loading')}</p>}
            {selected.kind === 'failed' && (
              <div role="alert">
                <p className="empty-title">{t('history.openFailed')}</p>
                <p className="muted">{selected.message}</p>
              </div>
            )}
            {selected.kind === 'ready' && (
              <>
                <div className="version-tools">
                  <label className="switch">
                    <input
                      type="checkbox"
                      role="switch"
                      checked={showChanges}
                      onChange={(e) => setShowChanges(e.target.checked)}
                    />
                    {t('history.showChanges')}
                  </label>
                  <button type="button" onClick={download}>
                    {t('history.download')}
                  </button>
                  <button
                    type="button"
                    className="primary"
                    disabled={trashed}
                    title={trashed ? t('history.restoreTrashed') : undefined}
                    aria-describedby={trashed ? 'restore-trashed' : undefined}
                    onClick={() => {
                      const { content, title, createdAt } = selected.version;
                      const restore: RestoreRequest = { content: asDocument(content), title, createdAt };
                      navigate(`/notes/${encodeURIComponent(noteId)}`, { state: { restore } });
                    }}
                  >
                    {t('history.restore')}
                  </button>
                </div>
                {trashed && (
                  <p id="restore-trashed" className="muted">
                    {t('history.restoreTrashed')}
                  </p>
                )}
                <VersionBody
                  showChanges={showChanges}
                  version={selected.version}
                  previous={selected.previous}
                  comparison={selected.comparison}
                  texts={texts}
                />
              </>
            )}
          </section>
        </div>
      )}
    </div>
  );
}

function VersionBody(props: {
  showChanges: boolean;
  version: Version;
  previous: Version | null;
  comparison: Comparison | null;
  texts: ReturnType<typeof useDocumentTexts>;
}) {
  const t = useText();
  const lang = useLanguage();
  const { showChanges, version, previous, comparison, texts } = props;
  const plain = useMemo(() => asDocument(version.content), [version.content]);
  if (!showChanges) {
    return (
      <article className="version-text">
        <h2>{version.title || t('note.untitled')}</h2>
        <DiffDocument doc={plain} headingBase={3} {...texts} />
      </article>
    );
  }
  if (!comparison) return <p className="muted">{t('history.loading')}</p>;
  return (
    <article className="version-text">
      <p className="muted compare-summary">{summaryLine(previous?.createdAt ?? null, comparison.counts, comparison.title, lang)}</p>
      <h2>
        <TitleParts parts={comparison.title} by={comparison.titleBy} />
      </h2>
      <DiffDocument doc={comparison.doc} headingBase={3} {...texts} />
    </article>
  );
}
