// Notebooks: create, rename, put in a stack, make default, delete (its notes go to the trash).
import { useMemo, useState } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import type { Notebook } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { buildNotebookTree, naturalCollator, type TreeNode } from '../../frame/notebookTree';
import { notebookAddress, stackAddress } from '../../frame/places';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { Empty } from '../app/Notes';
import { ConfirmDialog, NameDialog } from '../frame/Dialog';
import { useFrame } from '../frame/frameContext';
import { failureMessage, useFailure } from '../frame/useFailure';
import { RowMenu } from './RowMenu';
import { removeShare } from '../../sharing/api';
import { ownShare } from '../../sharing/people';
import { serviceMessage } from '../sharing/serviceMessage';
import { ShareDialog } from '../sharing/ShareDialog';

type Editing =
  | { kind: 'create' }
  | { kind: 'rename'; notebook: Notebook }
  | { kind: 'stack'; notebook: Notebook }
  | { kind: 'delete'; notebook: Notebook; count: number };

export function NotebooksPage() {
  const t = useText();
  const lang = useLanguage();
  const { store, toast, user, account } = useApp();
  const { notebooks, notes, shortcuts, shares } = useSnapshot(store);
  const location = useLocation();
  const navigate = useNavigate();
  const sharing = new URLSearchParams(location.search).get('share');
  const share = (id: string) => navigate(`/notebooks?share=${encodeURIComponent(id)}`);
  const fail = useFailure();
  const frame = useFrame();
  const [editing, setEditing] = useState<Editing | null>(null);
  const tree = useMemo(() => buildNotebookTree({ notebooks, notes, shortcuts }, naturalCollator(lang)), [notebooks, notes, shortcuts, lang]);
  const byId = useMemo(() => new Map(notebooks.map((nb) => [nb.id, nb])), [notebooks]);
  const generic = t('error.generic');
  const attempt = (run: () => Promise<unknown>, done: string) =>
    run().then(
      () => {
        toast(done);
        return null;
      },
      (e: unknown) => failureMessage(e, generic),
    );

  const row = (node: TreeNode) => {
    const notebook = byId.get(node.id);
    if (!notebook) return null;
    const own = notebook.ownerId === user.id;
    const mine = own ? undefined : ownShare(shares, 'notebook', notebook.id, user.id);
    return (
      <li key={node.id} className="manage-row">
        <Link to={notebookAddress(node.id)} className="manage-name">
          <span>{node.label}</span>
          {node.isDefault && <span className="badge">{t('frame.notebooks.default')}</span>}
          {!own && <span className="badge">{t('frame.notebooks.sharedBy')}</span>}
        </Link>
        <span className="count">{t('sidebar.count', { n: node.count })}</span>
        {!own && (
          <RowMenu
            label={t('frame.notebooks.actionsFor', { name: node.label })}
            actions={[
              { label: t('share.action'), run: () => share(notebook.id) },
              { label: t('transfers.exportAction'), run: () => frame.exportNotebook(notebook.id, node.label) },
              ...(mine
                ? [
                    {
                      label: t('share.leaveNotebook'),
                      danger: true,
                      run: () =>
                        removeShare(account, mine.id).then(
                          () => toast(t('share.leftNotebook')),
                          (e: unknown) => toast(serviceMessage(e, generic)),
                        ),
                    },
                  ]
                : []),
            ]}
          />
        )}
        {own && (
          <RowMenu
            label={t('frame.notebooks.actionsFor', { name: node.label })}
            actions={[
              { label: t('share.action'), run: () => share(notebook.id) },
              { label: t('frame.notebooks.rename'), run: () => setEditing({ kind: 'rename', notebook }) },
              { label: t('frame.notebooks.setStack'), run: () => setEditing({ kind: 'stack', notebook }) },
              { label: t('transfers.exportAction'), run: () => frame.exportNotebook(notebook.id, node.label) },
              ...(notebook.isDefault
                ? []
                : [
                    {
                      label: t('frame.notebooks.setDefault'),
                      run: () => void attempt(() => store.setDefaultNotebook(notebook.id), t('frame.notebooks.defaultSet', { name: notebook.name })).then((e) => e && toast(e)),
                    },
                  ]),
              { label: t('frame.notebooks.delete'), danger: true, run: () => setEditing({ kind: 'delete', notebook, count: node.count }) },
            ]}
          />
        )}
      </li>
    );
  };

  return (
    <div className="simple-page">
      <div className="page-head">
        <h1>{t('sidebar.notebooks')}</h1>
        <button type="button" className="primary" onClick={() => setEditing({ kind: 'create' })}>
          {t('frame.notebooks.new')}
        </button>
      </div>
      {tree.length === 0 ? (
        <Empty title={t('frame.notebooks.none')} />
      ) : (
        <ul className="manage-list" aria-label={t('sidebar.notebooks')}>
          {tree.map((node) =>
            node.kind === 'notebook' ? (
              row(node)
            ) : (
              <li key={node.id} className="manage-stack">
                <Link to={stackAddress(node.label)} className="manage-stack-name">
                  {node.label}
                </Link>
                <ul>{node.children.map(row)}</ul>
              </li>
            ),
          )}
        </ul>
      )}
      {sharing && <ShareDialog type="notebook" id={sharing} onClose={() => navigate('/notebooks', { replace: true })} />}
      {editing?.kind === 'create' && (
        <NameDialog
          title={t('frame.notebooks.new')}
          label={t('frame.notebooks.name')}
          initial=""
          submit={t('frame.notebooks.create')}
          onClose={() => setEditing(null)}
          onSubmit={(name) => attempt(() => store.createNotebook(name), t('frame.notebooks.created', { name: name.trim() }))}
        />
      )}
      {editing?.kind === 'rename' && (
        <NameDialog
          title={t('frame.notebooks.renameTitle')}
          label={t('frame.notebooks.name')}
          initial={editing.notebook.name}
          submit={t('frame.save')}
          onClose={() => setEditing(null)}
          onSubmit={(name) =>
            store.renameNotebook(editing.notebook.id, name).then(
              () => null,
              (e: unknown) => failureMessage(e, generic),
            )
          }
        />
      )}
      {editing?.kind === 'stack' && (
        <NameDialog
          title={t('frame.notebooks.stackTitle', { name: editing.notebook.name })}
          label={t('frame.notebooks.stack')}
          hint={t('frame.notebooks.noStack')}
          initial={editing.notebook.stack ?? ''}
          submit={t('frame.save')}
          allowEmpty
          onClose={() => setEditing(null)}
          onSubmit={(stack) =>
            store.setNotebookStack(editing.notebook.id, stack.trim() === '' ? null : stack).then(
              () => null,
              (e: unknown) => failureMessage(e, generic),
            )
          }
        />
      )}
      {editing?.kind === 'delete' && (
        <ConfirmDialog
          title={t('frame.notebooks.deleteTitle', { name: editing.notebook.name })}
          text={editing.count === 0 ? t('frame.notebooks.deleteEmpty') : t('frame.notebooks.deleteText', { n: editing.count })}
          confirm={t('frame.delete')}
          onClose={() => setEditing(null)}
          onConfirm={() => void store.deleteNotebook(editing.notebook.id).then(() => toast(t('frame.notebooks.deleted')), fail)}
        />
      )}
    </div>
  );
}
