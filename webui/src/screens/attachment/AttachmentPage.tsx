// The attachment page: the file's header (name, kind, size, note, download, recognised text)
// and the file itself as the platform can show it: image, PDF, text, audio, video or a book.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { Link, useParams } from 'react-router';
import type { Attachment, Note } from '../../data/records';
import { ValidationError } from '../../data/errors';
import { useSnapshot } from '../../data/useSnapshot';
import { formatSize } from '../../editor/size';
import { kindLabel, viewerKind } from '../../files/viewerKind';
import type { Language } from '../../i18n/language';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { downloadFile } from '../reader/download';
import { ReaderView } from '../reader/ReaderView';
import { PdfPages } from './PdfPages';
import { useFileBytes, useObjectUrl } from './useFileBytes';
import './attachment.css';

function State({ title, body, children }: { title: string; body: string; children?: ReactNode }) {
  return (
    <section className="reader-state">
      <h2>{title}</h2>
      <p>{body}</p>
      {children && <div className="reader-state-actions">{children}</div>}
    </section>
  );
}

function addedDate(iso: string, lang: Language): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return '';
  const sameYear = at.getFullYear() === new Date().getFullYear();
  return new Intl.DateTimeFormat(lang, { day: 'numeric', month: 'short', ...(sameYear ? {} : { year: 'numeric' }) }).format(at);
}

function FileName({ attachment }: { attachment: Attachment }) {
  const t = useText();
  const { store, toast } = useApp();
  const shown = attachment.fileName || 'file';
  const [value, setValue] = useState(shown);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setValue(shown), [shown]);
  const save = async () => {
    const next = value.trim();
    if (next === shown) return;
    try {
      await store.renameAttachment(attachment.id, next);
      setError(null);
      toast(t('attachment.renamed'));
    } catch (e) {
      setError(e instanceof ValidationError ? e.message : t('error.generic'));
    }
  };
  return (
    <div className="attachment-name-field">
      <h1 className="visually-hidden">{shown}</h1>
      <input
        className="attachment-title"
        aria-label={t('attachment.rename')}
        value={value}
        maxLength={255}
        onChange={(e) => setValue(e.target.value)}
        onBlur={() => void save()}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.currentTarget.blur();
          if (e.key === 'Escape') {
            setValue(shown);
            setError(null);
          }
        }}
        aria-invalid={error ? true : undefined}
      />
      {error && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function Header({ attachment, note, onDownload }: { attachment: Attachment; note: Note | undefined; onDownload(): void }) {
  const t = useText();
  const lang = useLanguage();
  const label = kindLabel(attachment.mime, attachment.fileName);
  const kind =
    typeof label === 'object'
      ? label.extension || t('attachment.kindFile')
      : t(
          (
            {
              pdf: 'attachment.kindPdf',
              epub: 'attachment.kindEpub',
              image: 'attachment.kindImage',
              audio: 'attachment.kindAudio',
              video: 'attachment.kindVideo',
            } as const
          )[label],
        );
  return (
    <header className="attachment-page-head">
      <div className="attachment-page-line">
        <FileName attachment={attachment} />
        <button type="button" onClick={onDownload}>
          {t('reader.download')}
        </button>
      </div>
      <p className="muted">
        {t('attachment.meta', { kind, size: formatSize(attachment.sizeBytes, lang), date: addedDate(attachment.createdAt, lang) })}
        {note && (
          <>
            {' · '}
            <Link to={`/notes/${encodeURIComponent(note.id)}`}>
              {t('reader.inNote')}: {note.title || t('note.untitled')}
            </Link>
          </>
        )}
      </p>
      {note?.trashedAt && <p className="attachment-trash">{t('attachment.inTrash')}</p>}
      {attachment.extractedText && (
        <details className="attachment-recognised">
          <summary>{t('attachment.recognised')}</summary>
          <p>{attachment.extractedText}</p>
        </details>
      )}
    </header>
  );
}

function FetchFailure({ kind, retry, download }: { kind: 'offline' | 'failed'; retry(): void; download(): void }) {
  const t = useText();
  return kind === 'offline' ? (
    <State title={t('reader.offlineTitle')} body={t('reader.offlineBody')}>
      <button onClick={retry}>{t('reader.retry')}</button>
    </State>
  ) : (
    <State title={t('reader.fetchFailedTitle')} body={t('reader.fetchFailedBody')}>
      <button onClick={retry}>{t('reader.retry')}</button>
      <button onClick={download}>{t('reader.download')}</button>
    </State>
  );
}

function Loading() {
  const t = useText();
  return (
    <section className="reader-state" aria-busy="true">
      <p className="muted">{t('attachment.loading')}</p>
    </section>
  );
}

function PdfView({ bytes, download }: { bytes: Uint8Array; download(): void }) {
  const t = useText();
  const url = useObjectUrl(bytes, 'application/pdf');
  const [broken, setBroken] = useState(false);
  const builtIn = navigator.pdfViewerEnabled === true;
  if (!url) return <Loading />;
  if (builtIn) return <iframe className="attachment-pdf" src={url} title={t('attachment.kindPdf')} />;
  const actions = (
    <div className="attachment-pdf-actions">
      <a href={url} target="_blank" rel="noopener" className="button">
        {t('attachment.openPdf')}
      </a>
      <button type="button" onClick={download}>
        {t('reader.download')}
      </button>
    </div>
  );
  if (broken) {
    return (
      <State title={t('attachment.pdfSeparateTitle')} body={t('attachment.pdfSeparateBody')}>
        {actions}
      </State>
    );
  }
  return (
    <div className="attachment-pdf-view">
      {actions}
      <PdfPages bytes={bytes} onFailed={() => setBroken(true)} />
    </div>
  );
}

function TextView({ bytes }: { bytes: Uint8Array }) {
  const text = new TextDecoder('utf-8').decode(bytes);
  return <pre className="attachment-text">{text}</pre>;
}

function FileView({ attachment, download }: { attachment: Attachment; download(): void }) {
  const t = useText();
  const kind = viewerKind(attachment.mime, attachment.fileName, attachment.sizeBytes);
  const [attempt, setAttempt] = useState(0);
  const [mediaFailed, setMediaFailed] = useState(false);
  const whole = kind === 'pdf' || kind === 'epub' || kind === 'text';
  const fetched = useFileBytes(whole ? attachment.dataUrl : null, attempt);
  const retry = () => {
    setMediaFailed(false);
    setAttempt((n) => n + 1);
  };

  if (kind === 'none') {
    return (
      <State title={t('reader.noPreviewTitle')} body={t('reader.noPreviewBody')}>
        <button onClick={download}>{t('reader.download')}</button>
      </State>
    );
  }
  if (mediaFailed) return <FetchFailure kind={navigator.onLine === false ? 'offline' : 'failed'} retry={retry} download={download} />;
  const source = `${attachment.dataUrl}${attempt ? `?try=${attempt}` : ''}`;
  if (kind === 'image') {
    return (
      <div className="attachment-image">
        <img src={source} alt={attachment.fileName ?? ''} onError={() => setMediaFailed(true)} />
      </div>
    );
  }
  if (kind === 'audio') return <audio className="attachment-audio" controls src={source} onError={() => setMediaFailed(true)} />;
  if (kind === 'video') return <video className="attachment-video-full" controls src={source} onError={() => setMediaFailed(true)} />;
  if (fetched.kind === 'loading') return <Loading />;
  if (fetched.kind !== 'ready') return <FetchFailure kind={fetched.kind} retry={retry} download={download} />;
  if (kind === 'pdf') return <PdfView bytes={fetched.bytes} download={download} />;
  if (kind === 'text') return <TextView bytes={fetched.bytes} />;
  return (
    <ReaderView
      bytes={fetched.bytes}
      placeKey={attachment.sha256 || attachment.id}
      fileName={attachment.fileName ?? 'file'}
      onDownload={download}
    />
  );
}

export function AttachmentPage() {
  const t = useText();
  const { attachmentId } = useParams();
  const app = useApp();
  const snapshot = useSnapshot(app.store);
  const attachment = snapshot.attachments.find((a) => a.id === attachmentId);
  const note = attachment ? snapshot.notes.find((n) => n.id === attachment.noteId) : undefined;
  const fileName = attachment?.fileName || 'file';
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
  if (attachment.status === 'pending') content = <State title={t('reader.uploadingTitle')} body={t('reader.uploadingBody')} />;
  else if (attachment.status === 'failed') content = <State title={t('reader.uploadFailedTitle')} body={t('reader.uploadFailedBody')} />;
  else content = <FileView key={attachment.id} attachment={attachment} download={download} />;

  return (
    <div className="attachment-page">
      <Header attachment={attachment} note={note} onDownload={download} />
      <div className="attachment-page-body">{content}</div>
    </div>
  );
}
