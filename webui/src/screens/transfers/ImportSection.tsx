// Import: files chosen or dropped are checked at once and then sent one by one into the chosen
// notebook (ENEX files make their own), each with its upload progress.
import { useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { useSnapshot } from '../../data/useSnapshot';
import { chooseFiles } from '../../files/chooseFiles';
import { useLanguage, useText } from '../../i18n/useText';
import type { TransfersApi } from '../../transfers/api';
import { checkImportFile, IMPORT_ACCEPT } from '../../transfers/kinds';
import { importTargets } from '../../transfers/targets';
import { useApp } from '../app/context';
import { transferFailure } from './failure';
import { useFinishedToast, type TransfersState } from './useTransfers';

interface Pending {
  key: number;
  file: File;
  notebookId: string | null;
  /** Upload percent while it is sent; null while it waits its turn. */
  percent: number | null;
}

export function ImportSection({ api, transfers }: { api: TransfersApi; transfers: TransfersState }) {
  const t = useText();
  const lang = useLanguage();
  const { store, user } = useApp();
  const { notebooks } = useSnapshot(store);
  const announce = useFinishedToast();
  const collator = useMemo(() => new Intl.Collator(lang, { numeric: true, sensitivity: 'base' }), [lang]);
  const targets = useMemo(() => importTargets(notebooks, user.id, collator), [notebooks, user.id, collator]);
  const [chosen, setChosen] = useState<string | null>(null);
  const notebookId = targets.some((n) => n.id === chosen) ? chosen : (targets[0]?.id ?? null);
  const [pending, setPending] = useState<Pending[]>([]);
  const [problems, setProblems] = useState<string[]>([]);
  const [dragging, setDragging] = useState(false);
  const nextKey = useRef(1);
  const busy = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  function take(files: readonly File[]): void {
    const refused: string[] = [];
    const accepted: Pending[] = [];
    for (const file of files) {
      const check = checkImportFile(file.name, file.size, lang);
      if (!check.ok) refused.push(check.text);
      else accepted.push({ key: nextKey.current++, file, notebookId, percent: null });
    }
    setProblems(refused);
    if (accepted.length > 0) setPending((list) => [...list, ...accepted]);
  }

  // Files go one at a time: the next starts once the one before it was handed to the service.
  useEffect(() => {
    const next = pending[0];
    if (!next || busy.current) return;
    busy.current = true;
    const progress = (percent: number) => {
      if (mounted.current) setPending((list) => list.map((p) => (p.key === next.key ? { ...p, percent } : p)));
    };
    api
      .startImport({ name: next.file.name, size: next.file.size, bytes: () => next.file.arrayBuffer() }, next.notebookId, progress)
      .then(
        (started) => {
          if (started.status === 'done' && (started.stats.notes ?? 0) > 0) announce(started);
          else transfers.watch(started);
          transfers.refresh();
        },
        (e: unknown) => {
          if (mounted.current) setProblems((list) => [...list, `${t('files.uploadFailedFor', { name: next.file.name })}: ${transferFailure(e)}`]);
        },
      )
      .finally(() => {
        busy.current = false;
        if (mounted.current) setPending((list) => list.filter((p) => p.key !== next.key));
      });
  }, [pending, api, transfers, announce, t]);

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragging(false);
    take([...e.dataTransfer.files]);
  };

  return (
    <section
      aria-labelledby="import-heading"
      className={`settings-section import-drop${dragging ? ' dragging' : ''}`}
      onDragOver={(e) => {
        if (!e.dataTransfer.types.includes('Files')) return;
        e.preventDefault();
        setDragging(true);
      }}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDragging(false);
      }}
      onDrop={onDrop}
    >
      <h2 id="import-heading">{t('transfers.import')}</h2>
      <p className="muted">{t('transfers.importNote')}</p>
      <label className="setting">
        <span>{t('transfers.notebook')}</span>
        <select value={notebookId ?? ''} onChange={(e) => setChosen(e.target.value)} disabled={targets.length === 0} aria-describedby="import-enex-note">
          {targets.map((n) => (
            <option key={n.id} value={n.id}>
              {n.isDefault ? t('transfers.defaultMark', { name: n.name }) : n.name}
            </option>
          ))}
        </select>
      </label>
      <p id="import-enex-note" className="muted small">
        {t('transfers.notebookEnex')}
      </p>
      <div className="import-pick">
        <button type="button" className="primary" onClick={() => chooseFiles(IMPORT_ACCEPT, take)}>
          {t('transfers.choose')}
        </button>
        <span className="muted">{t('transfers.drop')}</span>
      </div>
      {problems.length > 0 && (
        <div role="alert">
          <ul className="import-problems">
            {problems.map((text, i) => (
              <li key={i} className="form-error">
                {text}
              </li>
            ))}
          </ul>
        </div>
      )}
      {pending.length > 0 && (
        <ul className="import-pending" aria-live="polite">
          {pending.map((p) => (
            <li key={p.key}>
              {p.percent === null ? (
                <span className="muted">{t('transfers.waiting', { name: p.file.name })}</span>
              ) : (
                <>
                  <span>{t('transfers.uploading', { name: p.file.name, percent: p.percent })}</span>
                  <progress max={100} value={p.percent} aria-label={t('transfers.progress', { name: p.file.name })} />
                </>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
