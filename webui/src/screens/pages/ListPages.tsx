// The list pages by address: all notes, a notebook, a stack, a tag, a search and the trash.
import { useState } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { notebookAddress, stackAddress, tagAddress } from '../../frame/places';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { ListPage } from '../app/Notes';
import { ConfirmDialog } from '../frame/Dialog';
import { useFailure } from '../frame/useFailure';
import { Placeholder } from './Placeholder';

export function AllNotesPage() {
  const t = useText();
  return <ListPage scope={{ kind: 'all' }} title={t('frame.notes')} base="/notes" />;
}

export function NotebookListPage() {
  const t = useText();
  const { store } = useApp();
  const { notebooks, notesLoaded } = useSnapshot(store);
  const { notebookId = '' } = useParams();
  const notebook = notebooks.find((nb) => nb.id === notebookId);
  if (!notebook) return notesLoaded ? <Placeholder title={t('sidebar.notebooks')} text={t('frame.notebookGone')} /> : null;
  return <ListPage scope={{ kind: 'notebook', id: notebook.id }} title={notebook.name} base={notebookAddress(notebook.id)} />;
}

export function StackListPage() {
  const { stack = '' } = useParams();
  return <ListPage scope={{ kind: 'stack', name: stack }} title={stack} base={stackAddress(stack)} />;
}

export function TagListPage() {
  const t = useText();
  const { store } = useApp();
  const { tags, notesLoaded } = useSnapshot(store);
  const { tagId = '' } = useParams();
  const tag = tags.find((x) => x.id === tagId);
  if (!tag) return notesLoaded ? <Placeholder title={t('sidebar.tags')} text={t('frame.tagGone')} /> : null;
  return <ListPage scope={{ kind: 'tag', id: tag.id }} title={tag.name} base={tagAddress(tag.id)} />;
}

export function SearchPage() {
  const t = useText();
  const [params, setParams] = useSearchParams();
  const query = params.get('q') ?? '';
  return (
    <ListPage
      scope={{ kind: 'search', query }}
      title={t('frame.search')}
      base="/search"
      actions={
        <input
          type="search"
          className="list-search"
          aria-label={t('sidebar.searchLabel')}
          placeholder={t('sidebar.search')}
          autoFocus
          value={query}
          onChange={(e) => setParams(e.target.value ? { q: e.target.value } : {}, { replace: true })}
        />
      }
    />
  );
}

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
        scope={{ kind: 'trash' }}
        title={t('sidebar.trash')}
        base="/trash"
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
