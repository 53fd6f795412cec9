// The trash: its list with "Empty trash" beside the heading.
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { ConfirmDialog } from '../frame/Dialog';
import { useFailure } from '../frame/useFailure';
import { ListPage } from '../lists/ListPage';

export function TrashPage() {
  const t = useText();
  const { store, toast } = useApp();
  const { usage } = useSnapshot(store);
  const fail = useFailure();
  const navigate = useNavigate();
  const [confirming, setConfirming] = useState(false);
  return (
    <>
      <ListPage
        kind="trash"
        actions={
          usage.notesTrashed > 0 && (
            <button type="button" className="danger small-button" onClick={() => setConfirming(true)}>
              {t('frame.trash.empty')}
            </button>
          )
        }
      />
      {confirming && (
        <ConfirmDialog
          title={t('frame.trash.emptyTitle')}
          text={t('frame.trash.emptyText', { n: usage.notesTrashed })}
          confirm={t('frame.trash.empty')}
          onClose={() => setConfirming(false)}
          onConfirm={() =>
            void store.emptyTrash().then((n) => {
              toast(t('frame.trash.emptied', { n }));
              navigate('/trash');
            }, fail)
          }
        />
      )}
    </>
  );
}
