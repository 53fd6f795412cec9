// The tab's shared state: the transfer list kept fresh while anything runs, and the
// "Import finished" toast for imports that finish meanwhile.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { noteAddress, notebookAddress } from '../../frame/places';
import { getLanguage } from '../../i18n/language';
import { useText } from '../../i18n/useText';
import { createTransfersApi, type TransfersApi } from '../../transfers/api';
import { createFinishWatcher, pollTransferList, type ListPoller } from '../../transfers/polling';
import type { Transfer } from '../../transfers/records';
import { useApp } from '../app/context';
import { failureText } from '../auth/AuthForms';

export function useTransfersApi(): TransfersApi {
  const { account } = useApp();
  return useMemo(() => createTransfersApi({ client: account, language: getLanguage }), [account]);
}

/** Shows "Import finished: {n} notes" with "Open" for the import's note, else its notebook. */
export function useFinishedToast(): (transfer: Transfer) => void {
  const t = useText();
  const { toast } = useApp();
  const navigate = useNavigate();
  return useCallback(
    (transfer: Transfer) => {
      const { noteId, notebookId, notes } = transfer.stats;
      const target = noteId !== null ? noteAddress(noteId) : notebookId !== null ? notebookAddress(notebookId) : null;
      toast(t('transfers.finished', { n: notes ?? 0 }), target === null ? undefined : { action: { label: t('transfers.open'), run: () => void navigate(target) } });
    },
    [t, toast, navigate],
  );
}

export interface TransfersState {
  list: Transfer[] | null;
  error: string | null;
  /** Reads the list now and keeps it fresh while anything runs. */
  refresh(): void;
  /** An import started here: its finish is announced even if it is quicker than one read. */
  watch(transfer: Transfer): void;
}

export function useTransferList(api: TransfersApi): TransfersState {
  const [list, setList] = useState<Transfer[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const announce = useFinishedToast();
  const announceRef = useRef(announce);
  announceRef.current = announce;
  const watcher = useMemo(createFinishWatcher, []);
  const poller = useRef<ListPoller | null>(null);

  useEffect(() => {
    const p = pollTransferList({
      load: () => api.list(),
      onList: (next) => {
        setList(next);
        setError(null);
        for (const done of watcher.finished(next)) announceRef.current(done);
      },
      onError: (e) => setError(failureText(e)),
    });
    poller.current = p;
    return () => {
      p.stop();
      poller.current = null;
    };
  }, [api, watcher]);

  const refresh = useCallback(() => poller.current?.refresh(), []);
  const watch = useCallback((transfer: Transfer) => watcher.watch(transfer.id), [watcher]);
  return { list, error, refresh, watch };
}
