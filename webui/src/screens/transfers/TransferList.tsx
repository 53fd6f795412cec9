// The recent imports and exports, newest first: what each is, how far it got, what went wrong
// or was left out, and the download of a finished export.
import { useState } from 'react';
import { Link } from 'react-router';
import { noteAddress, notebookAddress } from '../../frame/places';
import { longStamp } from '../../frame/noteInfo';
import { getLanguage } from '../../i18n/language';
import { useLanguage, useText } from '../../i18n/useText';
import type { TransfersApi } from '../../transfers/api';
import { saveBlob } from '../../shell/saveBlob';
import { downloadTransfer } from '../../transfers/download';
import { isExport, isImport } from '../../transfers/kinds';
import { isActive, newestFirst, type Transfer } from '../../transfers/records';
import { errorText, skippedLines } from '../../transfers/texts';
import type { TextKey } from '../../i18n/texts';
import { transferFailure } from './failure';
import type { TransfersState } from './useTransfers';

function kindText(kind: string, t: (key: TextKey) => string): string {
  return isImport(kind) || isExport(kind) ? t(`transfers.kind.${kind}`) : kind;
}

export function TransferList({ api, transfers }: { api: TransfersApi; transfers: TransfersState }) {
  const t = useText();
  const { list, error } = transfers;
  return (
    <section aria-labelledby="transfers-heading" className="settings-section">
      <h2 id="transfers-heading">{t('transfers.history')}</h2>
      {error && (
        <p role="alert" className="form-error">
          {error}
        </p>
      )}
      {list !== null && list.length === 0 && <p className="muted">{t('transfers.none')}</p>}
      {list !== null && list.length > 0 && (
        <ul className="transfer-list">
          {newestFirst(list).map((transfer) => (
            <TransferRow key={transfer.id} api={api} transfer={transfer} />
          ))}
        </ul>
      )}
    </section>
  );
}

function TransferRow({ api, transfer }: { api: TransfersApi; transfer: Transfer }) {
  const t = useText();
  const lang = useLanguage();
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const kind = kindText(transfer.kind, t);
  const name = transfer.fileName ?? kind;
  const skipped = transfer.status === 'done' ? skippedLines(transfer.stats.skipped, lang) : null;

  async function download(): Promise<void> {
    setBusy(true);
    setProblem(null);
    try {
      await downloadTransfer(transfer.id, { get: (id) => api.get(id), save: saveBlob, language: getLanguage });
    } catch (e) {
      setProblem(transferFailure(e));
    } finally {
      setBusy(false);
    }
  }

  return (
    <li className={`transfer transfer-${transfer.status}`}>
      <div className="transfer-head">
        <p className="transfer-name">
          <strong>{kind}</strong>
          {transfer.fileName && <span> · {transfer.fileName}</span>}
        </p>
        <span className={`badge status-${transfer.status}`}>{t(`transfers.status.${transfer.status}`)}</span>
      </div>
      <p className="muted small">
        {longStamp(transfer.createdAt, lang)}
        {transfer.status === 'done' && isImport(transfer.kind) && transfer.stats.notes !== null && ` · ${t('transfers.notesCount', { n: transfer.stats.notes })}`}
      </p>
      {isActive(transfer) && (
        <progress max={100} value={transfer.progress} aria-label={t('transfers.progress', { name })}>
          {transfer.progress}%
        </progress>
      )}
      {transfer.status === 'failed' && <p className="form-error">{errorText(transfer.error, lang)}</p>}
      {transfer.status === 'expired' && <p className="muted">{t('transfers.expired')}</p>}
      {skipped && skipped.lines.length > 0 && (
        <details className="transfer-skipped">
          <summary>{t('transfers.skippedTitle', { n: transfer.stats.skipped.length })}</summary>
          {/* Focusable: a long list scrolls by keyboard too. */}
          <ul tabIndex={0}>
            {skipped.lines.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
            {skipped.more && <li className="muted">{skipped.more}</li>}
          </ul>
        </details>
      )}
      {transfer.status === 'done' && isImport(transfer.kind) && <ImportedLink transfer={transfer} />}
      {transfer.status === 'done' && isExport(transfer.kind) && (
        <button type="button" className="small-button" disabled={busy} aria-label={t('transfers.downloadFor', { name })} onClick={() => void download()}>
          {t('transfers.download')}
        </button>
      )}
      {problem && (
        <p role="alert" className="form-error">
          {problem}
        </p>
      )}
    </li>
  );
}

/** Where a finished import's notes are: its notebook when it made one, else its first note. */
function ImportedLink({ transfer }: { transfer: Transfer }) {
  const t = useText();
  const { noteId, notebookId } = transfer.stats;
  const to = transfer.kind === 'import_enex' && notebookId !== null ? notebookAddress(notebookId) : noteId !== null ? noteAddress(noteId) : notebookId !== null ? notebookAddress(notebookId) : null;
  if (to === null) return null;
  return (
    <Link to={to} className="small" aria-label={t('transfers.openFor', { name: transfer.fileName ?? t(`transfers.kind.${transfer.kind}` as TextKey) })}>
      {t('transfers.open')}
    </Link>
  );
}
