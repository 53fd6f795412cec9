// Export of everything: the format, and the start. The file is then offered in the list below.
import { useState } from 'react';
import { useText } from '../../i18n/useText';
import type { TransfersApi } from '../../transfers/api';
import { exportFormats, type ExportKind } from '../../transfers/kinds';
import { transferFailure } from './failure';
import type { TransfersState } from './useTransfers';

const FORMATS = exportFormats({ kind: 'all' });

export function ExportSection({ api, transfers }: { api: TransfersApi; transfers: TransfersState }) {
  const t = useText();
  const [kind, setKind] = useState<ExportKind>(FORMATS[0]!);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function start(): Promise<void> {
    setBusy(true);
    setError(null);
    try {
      await api.startExport(kind, { kind: 'all' });
      transfers.refresh();
    } catch (e) {
      setError(transferFailure(e));
    } finally {
      setBusy(false);
    }
  }

  return (
    <section aria-labelledby="export-heading" className="settings-section">
      <h2 id="export-heading">{t('transfers.export')}</h2>
      <p className="muted">{t('transfers.exportNote')}</p>
      <label className="setting">
        <span>{t('transfers.format')}</span>
        <select value={kind} onChange={(e) => setKind(e.target.value as ExportKind)}>
          {FORMATS.map((k) => (
            <option key={k} value={k}>
              {t(`transfers.format.${k}`)}
            </option>
          ))}
        </select>
      </label>
      {error && (
        <p role="alert" className="form-error">
          {error}
        </p>
      )}
      <button type="button" disabled={busy} onClick={() => void start()}>
        {t('transfers.start')}
      </button>
    </section>
  );
}
