// Tags as a tree: create, rename, nest under another tag, delete.
import { useMemo, useState } from 'react';
import { Link } from 'react-router';
import type { Tag } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { naturalCollator } from '../../frame/notebookTree';
import { tagAddress } from '../../frame/places';
import { buildTagTree, flattenTags, nestChoices } from '../../frame/tagTree';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { Empty } from '../app/Notes';
import { ConfirmDialog, Dialog, NameDialog } from '../frame/Dialog';
import { failureMessage, useFailure } from '../frame/useFailure';
import { RowMenu } from './RowMenu';

type Editing = { kind: 'create' } | { kind: 'rename'; tag: Tag } | { kind: 'nest'; tag: Tag } | { kind: 'delete'; tag: Tag };

export function TagsPage() {
  const t = useText();
  const lang = useLanguage();
  const { store, toast } = useApp();
  const { tags, noteTags, notes } = useSnapshot(store);
  const fail = useFailure();
  const [editing, setEditing] = useState<Editing | null>(null);
  const collator = naturalCollator(lang);
  const rows = useMemo(() => flattenTags(buildTagTree(tags, noteTags, notes, naturalCollator(lang))), [tags, noteTags, notes, lang]);
  const generic = t('error.generic');

  return (
    <div className="simple-page">
      <div className="page-head">
        <h1>{t('sidebar.tags')}</h1>
        <button type="button" className="primary" onClick={() => setEditing({ kind: 'create' })}>
          {t('frame.tags.new')}
        </button>
      </div>
      {rows.length === 0 ? (
        <Empty title={t('frame.tags.none')} text={t('frame.tags.noneText')} />
      ) : (
        <ul className="manage-list" aria-label={t('sidebar.tags')}>
          {rows.map(({ tag, count, depth }) => (
            <li key={tag.id} className="manage-row" style={{ paddingLeft: `${depth * 1.25}rem` }}>
              <Link to={tagAddress(tag.id)} className="manage-name">
                {tag.name}
              </Link>
              <span className="count">{t('sidebar.count', { n: count })}</span>
              <RowMenu
                label={t('frame.tags.actionsFor', { name: tag.name })}
                actions={[
                  { label: t('frame.tags.rename'), run: () => setEditing({ kind: 'rename', tag }) },
                  { label: t('frame.tags.nest'), run: () => setEditing({ kind: 'nest', tag }) },
                  { label: t('frame.tags.delete'), danger: true, run: () => setEditing({ kind: 'delete', tag }) },
                ]}
              />
            </li>
          ))}
        </ul>
      )}
      {editing?.kind === 'create' && (
        <NameDialog
          title={t('frame.tags.new')}
          label={t('frame.tags.name')}
          initial=""
          submit={t('frame.notebooks.create')}
          onClose={() => setEditing(null)}
          onSubmit={(name) =>
            store.createTag(name).then(
              (tag) => {
                toast(t('frame.tags.created', { name: tag.name }));
                return null;
              },
              (e: unknown) => failureMessage(e, generic),
            )
          }
        />
      )}
      {editing?.kind === 'rename' && (
        <NameDialog
          title={t('frame.tags.renameTitle')}
          label={t('frame.tags.name')}
          initial={editing.tag.name}
          submit={t('frame.save')}
          onClose={() => setEditing(null)}
          onSubmit={(name) =>
            store.renameTag(editing.tag.id, name).then(
              () => null,
              (e: unknown) => failureMessage(e, generic),
            )
          }
        />
      )}
      {editing?.kind === 'nest' && (
        <Dialog title={t('frame.tags.nestTitle', { name: editing.tag.name })} onClose={() => setEditing(null)}>
          <ul className="choice-list" aria-label={t('frame.tags.parent')}>
            {[null, ...nestChoices(tags, editing.tag.id, collator)].map((parent) => (
              <li key={parent?.id ?? 'top'}>
                <button
                  type="button"
                  aria-current={editing.tag.parentId === (parent?.id ?? null) ? 'true' : undefined}
                  onClick={() => {
                    const tag = editing.tag;
                    setEditing(null);
                    void store.moveTag(tag.id, parent?.id ?? null).catch(fail);
                  }}
                >
                  {parent ? parent.name : t('frame.tags.top')}
                </button>
              </li>
            ))}
          </ul>
        </Dialog>
      )}
      {editing?.kind === 'delete' && (
        <ConfirmDialog
          title={t('frame.tags.deleteTitle', { name: editing.tag.name })}
          text={t('frame.tags.deleteText')}
          confirm={t('frame.delete')}
          onClose={() => setEditing(null)}
          onConfirm={() => void store.deleteTag(editing.tag.id).then(() => toast(t('frame.tags.deleted')), fail)}
        />
      )}
    </div>
  );
}
