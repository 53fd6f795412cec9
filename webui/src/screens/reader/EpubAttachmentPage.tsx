// The attachment page of an EPUB book: the file is fetched whole and read in the reader. A
// minimal page of its own until the attachment viewer takes books in as one of its kinds.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { Link, useParams } from 'react-router';
import type { Attachment } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { isEpub } from '../../reader/kind';
import { useApp } from '../app/context';
import { downloadFile } from './download';
import { ReaderView } from './ReaderView';

type Fetched = { kind: 'loading' } | { kind: 'ready'; bytes: Uint8Array } | { kind: 'offline' } | { kind: 'failed' };

function useBookBytes(attachment: Attachment | undefined, attempt: number): Fetched {
  const [state, setState] = useState<Fetched>({ kind: 'loading' });
  const url = attachment?.status === 'ready' && isEpub(attachment.mime, attachment.fileName) ? attachment.dataUrl : null;
  useEffect(() => {
    if (!url) return;
    let live = true;
    setState({ kind: 'loading' });
    fetch(url, { credentials: 'include' })
      .then(async (answer) => {
        if (!answer.ok) throw new Error(`status ${answer.status}`);
        return new Uint8Array(await answer.arrayBuffer());
      })
      .then(
        (bytes) => live && setState({ kind: 'ready', bytes }),
        () => live && setState({ kind: navigator.onLine === false ? 'offline' : 'failed' }),
      );
    return () => {
      live = false;
    };
  }, [url, attempt]);
  return url ? state : { kind: 'loading' };
}

function State({ title, body, children }: { title: string; body: string; children?: ReactNode }) {
  return (
    <section className="reader-state">
      <h2>{title}</h2>
      <p>{body}</p>
      {children && <div className="reader-state-actions">{children}</div>}
    </section>
  );
}

export function EpubAttachmentPage() {
  const t = useText();
  const { attachmentId } = useParams();
  const app = useApp();
  const snapshot = useSnapshot(app.store);
  const attachment = snapshot.attachments.find((a) => a.id === attachmentId);
  const note = attachment ? snapshot.notes.find((n) => n.id === attachment.noteId) : undefined;
  const [attempt, setAttempt] = useState(0);
  const fetched = useBookBytes(attachment, attempt);
  const fileName = attachment?.fileName ?? 'file';
  const download = useCallback(() => {
    if (attachment) void downloadFile(attachment.dataUrl, fileName).catch(() => app.toast(t('error.generic')));
  }, [app, attachment, fileName, t]);

  if (!attachment) {
    if (!snapshot.notebooks.length) return <section className="reader-state" aria-busy="true" />;
    return (
      <State title={t('reader.notFoundTitle')} body={t('reader.notFoundBody')}>
        <Link to="/notes">{t('reader.toNotes')}</Link>
      </State>
    );
  }

  let content: ReactNode;
  if (!isEpub(attachment.mime, attachment.fileName)) {
    content = (
      <State title={t('reader.noPreviewTitle')} body={t('reader.noPreviewBody')}>
        <button onClick={download}>{t('reader.download')}</button>
      </State>
    );
  } else if (attachment.status === 'pending') {
    content = <State title={t('reader.uploadingTitle')} body={t('reader.uploadingBody')} />;
  } else if (attachment.status === 'failed') {
    content = <State title={t('reader.uploadFailedTitle')} body={t('reader.uploadFailedBody')} />;
  } else if (fetched.kind === 'offline') {
    content = (
      <State title={t('reader.offlineTitle')} body={t('reader.offlineBody')}>
        <button onClick={() => setAttempt((n) => n + 1)}>{t('reader.retry')}</button>
      </State>
    );
  } else if (fetched.kind === 'failed') {
    content = (
      <State title={t('reader.fetchFailedTitle')} body={t('reader.fetchFailedBody')}>
        <button onClick={() => setAttempt((n) => n + 1)}>{t('reader.retry')}</button>
        <button onClick={download}>{t('reader.download')}</button>
      </State>
    );
  } else if (fetched.kind === 'loading') {
    content = (
      <section className="reader-state" aria-busy="true">
        <p className="muted">{t('reader.opening')}</p>
      </section>
    );
  } else {
    content = (
      <ReaderView bytes={fetched.bytes} placeKey={attachment.sha256 || attachment.id} fileName={fileName} onDownload={download} />
    );
  }

  return (
    <div className="epub-page">
      <header className="epub-page-head">
        <h1>{fileName}</h1>
        {isEpub(attachment.mime, attachment.fileName) && <span className="muted">{t('reader.kind')}</span>}
        {note && (
          <Link to={`/notes/${note.id}`} className="epub-page-note">
            {t('reader.inNote')}: {note.title || '…'}
          </Link>
        )}
        <button onClick={download}>{t('reader.download')}</button>
      </header>
      <div className="epub-page-body">{content}</div>
    </div>
  );
}
