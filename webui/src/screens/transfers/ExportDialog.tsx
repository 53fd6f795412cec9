// The Export… dialog of a note, several notes or a notebook, and the note's "Download PDF": the
// format (as the scope allows), the start, the progress read every second, and the download at
// "done". A service without PDF export gets printing to PDF offered instead.
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { ApiError } from '../../data/api';
import { getLanguage } from '../../i18n/language';
import { useLanguage, useText } from '../../i18n/useText';
import { saveBlob } from '../../shell/saveBlob';
import { downloadTransfer } from '../../transfers/download';
import { exportFormats, type ExportKind, type ExportScope } from '../../transfers/kinds';
import { pdfSupport } from '../../transfers/pdfSupport';
import { pollExport } from '../../transfers/polling';
import { errorText } from '../../transfers/texts';
import { printNote } from '../actions/useNoteActions';
import { useApp } from '../app/context';
import { Dialog } from '../frame/Dialog';
import { transferFailure } from './failure';
import { useTransfersApi } from './useTransfers';

export interface ExportRequest {
  scope: ExportScope;
  title: string;
  /** "Download PDF": starts at once with the PDF format. */
  pdf?: boolean;
}

type Phase =
  | { kind: 'choose' }
  | { kind: 'running'; percent: number }
  | { kind: 'failed'; text: string }
  | { kind: 'noPdf' };

export function ExportDialog({ request, onClose }: { request: ExportRequest; onClose(): void }) {
  const t = useText();
  const lang = useLanguage();
  const { toast } = useApp();
  const api = useTransfersApi();
  const navigate = useNavigate();
  const formats = exportFormats(request.scope).filter((k) => k !== 'export_pdf' || pdfSupport.get() !== 'no');
  const [kind, setKind] = useState<ExportKind>(request.pdf ? 'export_pdf' : formats[0]!);
  const [phase, setPhase] = useState<Phase>({ kind: 'choose' });
  const stop = useRef<AbortController | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Closing stops the reading; the export itself goes on and waits in Settings.
  useEffect(() => () => stop.current?.abort(), []);

  async function run(chosen: ExportKind): Promise<void> {
    stop.current?.abort();
    const controller = new AbortController();
    stop.current = controller;
    setPhase({ kind: 'running', percent: 0 });
    const noPdf = () => {
      pdfSupport.set('no');
      setPhase({ kind: 'noPdf' });
    };
    try {
      const started = await api.startExport(chosen, request.scope);
      if (controller.signal.aborted) return;
      const final =
        started.status === 'queued' || started.status === 'running'
          ? await pollExport(started.id, {
              get: (id) => api.get(id),
              signal: controller.signal,
              onUpdate: (tr) => setPhase({ kind: 'running', percent: tr.progress }),
            })
          : started;
      if (final.status !== 'done') {
        if (chosen === 'export_pdf' && final.error === 'unsupported_export') return noPdf();
        setPhase({ kind: 'failed', text: final.status === 'expired' ? t('transfers.expired') : errorText(final.error, lang) });
        return;
      }
      await downloadTransfer(final.id, { get: (id) => api.get(id), save: saveBlob, language: getLanguage });
      if (controller.signal.aborted) return;
      toast(t('transfers.downloaded'));
      closeRef.current();
    } catch (e) {
      if (controller.signal.aborted) return;
      if (chosen === 'export_pdf' && e instanceof ApiError && e.code === 'unsupported_export') return noPdf();
      // A refusal by code reads as the same text as a failed job.
      setPhase({ kind: 'failed', text: e instanceof ApiError && e.code !== 'error' && !e.body.message ? errorText(e.code, lang) : transferFailure(e) });
    }
  }

  // "Download PDF" has nothing to choose.
  const autoStarted = useRef(false);
  useEffect(() => {
    if (!request.pdf || autoStarted.current) return;
    autoStarted.current = true;
    void run('export_pdf');
    // Started once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const noteId = request.scope.kind === 'notes' && request.scope.noteIds.length === 1 ? request.scope.noteIds[0]! : null;
  const running = phase.kind === 'running';
  return (
    <Dialog title={request.title} onClose={onClose} className="export-dialog">
      {!request.pdf && (
        <fieldset className="export-formats" disabled={running}>
          <legend>{t('transfers.format')}</legend>
          {formats.map((k) => (
            <label key={k} className="check">
              <input type="radio" name="export-format" value={k} checked={kind === k} onChange={() => setKind(k)} />
              <span>{t(`transfers.format.${k}`)}</span>
            </label>
          ))}
        </fieldset>
      )}
      {running && (
        <div className="export-progress" role="status">
          <span>{t('transfers.preparing', { percent: phase.percent })}</span>
          <progress max={100} value={phase.percent} aria-label={request.title} />
        </div>
      )}
      {phase.kind === 'failed' && (
        <p role="alert" className="form-error">
          {phase.text}
        </p>
      )}
      {phase.kind === 'noPdf' && (
        <p role="alert">
          {t('transfers.error.unsupported_export')}. {t('transfers.tryPrint')}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" onClick={onClose}>
          {t('frame.cancel')}
        </button>
        {phase.kind === 'noPdf' && noteId !== null ? (
          <button
            type="button"
            className="primary"
            autoFocus
            onClick={() => {
              onClose();
              printNote(noteId, (to) => void navigate(to));
            }}
          >
            {t('frame.actions.printPdf')}
          </button>
        ) : (
          !request.pdf && (
            <button type="button" className="primary" disabled={running} onClick={() => void run(kind)}>
              {t('transfers.start')}
            </button>
          )
        )}
      </div>
    </Dialog>
  );
}
