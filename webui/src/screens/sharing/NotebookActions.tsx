// Beside a notebook's heading: share it, or leave it when it is shared with the user (which
// returns to the notebooks, since the notebook leaves this device).
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { removeShare } from '../../sharing/api';
import { ownShare, roleOnTarget } from '../../sharing/people';
import { useApp } from '../app/context';
import { RowMenu } from '../pages/RowMenu';
import { serviceMessage } from './serviceMessage';
import { ShareDialog } from './ShareDialog';

export function NotebookActions() {
  const t = useText();
  const { notebookId = '' } = useParams();
  const { store, user, account, toast } = useApp();
  const records = useSnapshot(store);
  const navigate = useNavigate();
  const [sharing, setSharing] = useState(false);
  const notebook = records.notebooks.find((n) => n.id === notebookId);
  if (!notebook || roleOnTarget(records, user.id, 'notebook', notebook.id) === null) return null;
  const mine = ownShare(records.shares, 'notebook', notebook.id, user.id);
  return (
    <>
      <RowMenu
        label={t('frame.notebooks.actionsFor', { name: notebook.name })}
        actions={[
          { label: t('share.action'), run: () => setSharing(true) },
          ...(mine
            ? [
                {
                  label: t('share.leaveNotebook'),
                  danger: true,
                  run: () =>
                    removeShare(account, mine.id).then(
                      () => {
                        toast(t('share.leftNotebook'));
                        navigate('/notebooks');
                      },
                      (e: unknown) => toast(serviceMessage(e, t('error.generic'))),
                    ),
                },
              ]
            : []),
        ]}
      />
      {sharing && <ShareDialog type="notebook" id={notebook.id} onClose={() => setSharing(false)} />}
    </>
  );
}
