// The sync indicator at the bottom of the sidebar and the panel it opens: a pop-over, or a
// bottom sheet in windows narrower than 768 px (the stylesheet decides).
import { useEffect, useId, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import type { SyncState } from '../../data/snapshot';
import { agoText, KIND_TEXT, type QueueKind } from '../../data/syncState';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from './context';
import { useNow } from './useNow';

export function syncLabel(state: SyncState, t: ReturnType<typeof useText>): string {
  switch (state.kind) {
    case 'synced':
      return t('sync.state.synced');
    case 'syncing':
      return state.pending > 0 ? t('sync.state.pending', { n: state.pending }) : t('sync.state.syncing');
    case 'offline':
      return t('sync.state.offline');
    case 'error':
      return state.message;
  }
}

function formatSize(bytes: number, lang: string): string {
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${new Intl.NumberFormat(lang, { maximumFractionDigits: unit === 0 ? 0 : 1 }).format(value)} ${units[unit]}`;
}

export function SyncIndicator() {
  const t = useText();
  const { store } = useApp();
  const { sync, queue } = useSnapshot(store);
  const [open, setOpen] = useState(false);
  const panelId = useId();
  // Everything else sent, a file that did not upload would otherwise hide behind "Synced".
  const failedFiles = sync.kind === 'synced' ? queue.files.filter((f) => f.state === 'failed').length : 0;
  const label = failedFiles > 0 ? t('sync.state.filesFailed', { n: failedFiles }) : syncLabel(sync, t);
  return (
    <div className="sync">
      <button
        type="button"
        className={`sync-indicator sync-${failedFiles > 0 ? 'attention' : sync.kind}`}
        aria-expanded={open}
        aria-controls={open ? panelId : undefined}
        onClick={() => setOpen((v) => !v)}
      >
        <span className="sync-dot" aria-hidden="true" />
        {label}
      </button>
      {open && <SyncPanel id={panelId} onClose={() => setOpen(false)} />}
    </div>
  );
}

function SyncPanel({ id, onClose }: { id: string; onClose(): void }) {
  const t = useText();
  const lang = useLanguage();
  const navigate = useNavigate();
  const { store, sync: control, files } = useApp();
  const snapshot = useSnapshot(store);
  const now = useNow();
  const titleId = `${id}-title`;
  const ref = useRef<HTMLDivElement>(null);
  const { queue, sync } = snapshot;

  useEffect(() => {
    ref.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const pending =
    queue.notes.reduce((sum, n) => sum + n.count, 0) + queue.other.reduce((sum, n) => sum + n.count, 0);
  const failedFile = queue.files.some((f) => f.state === 'failed');
  const showRetry = queue.lastError ? queue.lastError.retryable : failedFile;
  const notes = new Map(snapshot.notes.map((n) => [n.id, n]));

  return (
    <div className="sync-panel" id={id} role="dialog" aria-labelledby={titleId} tabIndex={-1} ref={ref}>
      <div className="sync-panel-head">
        <h2 id={titleId}>{t('sync.title')}</h2>
        <button type="button" className="icon-button" onClick={onClose} aria-label={t('sync.close')}>
          ×
        </button>
      </div>
      <p>
        {queue.lastSyncedAt
          ? t('sync.lastSynced', { ago: agoText(queue.lastSyncedAt, now, lang) })
          : t('sync.neverSynced')}
      </p>
      {sync.kind === 'offline' && <p className="sync-note">{t('sync.offlineNote')}</p>}
      {pending === 0 && queue.files.length === 0 ? (
        <p>{t('sync.allSent')}</p>
      ) : (
        <>
          {pending > 0 && <p>{t('sync.waiting', { n: pending })}</p>}
          <ul className="sync-list">
            {queue.notes.map(({ noteId, count }) => {
              const note = notes.get(noteId);
              const title = note?.title || t('note.untitled');
              const openable = note !== undefined && note.trashedAt === null;
              return (
                <li key={noteId}>
                  {openable ? (
                    <button
                      type="button"
                      className="link-button"
                      onClick={() => {
                        onClose();
                        navigate(`/notes/${encodeURIComponent(noteId)}`);
                      }}
                    >
                      {title}
                    </button>
                  ) : (
                    <span>{title}</span>
                  )}
                  <span className="muted">{t('sync.noteChanges', { n: count })}</span>
                </li>
              );
            })}
            {queue.other.map(({ kind, count }) => (
              <li key={kind}>
                <span>{t(KIND_TEXT[kind as QueueKind] ?? 'sync.kind.other')}</span>
                <span className="muted">{t('sync.noteChanges', { n: count })}</span>
              </li>
            ))}
          </ul>
          {queue.files.length > 0 && (
            <>
              <h3>{t('sync.attachments')}</h3>
              <ul className="sync-list">
                {queue.files.map((f) => (
                  <li key={f.key}>
                    <span>{f.fileName}</span>
                    <span className="muted">
                      {formatSize(f.sizeBytes, lang)} · {f.percent}%
                      {f.state === 'waiting' && ` · ${t('sync.fileWaits')}`}
                      {f.state === 'failed' && ` · ${t('sync.fileFailed')}`}
                    </span>
                  </li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
      {queue.notice && (
        <p className="sync-notice">
          {queue.notice.message} · {agoText(queue.notice.at, now, lang)}
        </p>
      )}
      {queue.lastError && (
        <div className="sync-error">
          <h3>{t('sync.lastError')}</h3>
          <p>
            {queue.lastError.message}: {queue.lastError.reason} · {agoText(queue.lastError.at, now, lang)}
          </p>
        </div>
      )}
      {showRetry && (
        <button
          type="button"
          onClick={() => {
            files.tracker.retryFailed();
            void control.retryQueue();
          }}
        >
          {t('sync.retry')}
        </button>
      )}
    </div>
  );
}
