// The list screens (all notes, a notebook, a stack, a tag with the tags below it, the trash):
// the list in the "noteSort" order beside the open note.
import { lazy, Suspense, useMemo, type ReactNode } from 'react';
import { useParams } from 'react-router';
import type { Note } from '../../data/records';
import type { Snapshot } from '../../data/snapshot';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { selectNotes, type ListScope } from '../../lists/select';
import { useApp } from '../app/context';
import { AskAccess } from '../sharing/AskAccess';
import { Empty, NoteList } from '../app/Notes';
import { NoteRows } from './NoteRows';
import { SelectionPanel } from './SelectionPanel';
import { useListKeys } from './useListKeys';
import { useNoteSelection, type NoteSelection } from './useNoteSelection';
import { useFirstNoteOpens, useNoteSort, useOrderedNotes } from './useListOrder';

// The editor loads with the first note opened, not with the list.
const NoteView = lazy(() => import('../note/NoteView').then((m) => ({ default: m.NoteView })));

export type ListKind = ListScope['kind'];

function scopeOf(kind: ListKind, params: Readonly<Record<string, string | undefined>>): ListScope | null {
  switch (kind) {
    case 'all':
    case 'trash':
      return { kind };
    case 'notebook':
      return params.notebookId ? { kind, notebookId: params.notebookId } : null;
    case 'stack':
      return params.stack ? { kind, stack: params.stack } : null;
    case 'tag':
      return params.tagId ? { kind, tagId: params.tagId } : null;
  }
}

/** The address of the list itself (a note's row adds its id). */
function baseOf(scope: ListScope): string {
  switch (scope.kind) {
    case 'all':
      return '/notes';
    case 'trash':
      return '/trash';
    case 'notebook':
      return `/notebooks/${encodeURIComponent(scope.notebookId)}`;
    case 'stack':
      return `/stacks/${encodeURIComponent(scope.stack)}`;
    case 'tag':
      return `/tags/${encodeURIComponent(scope.tagId)}`;
  }
}

/** The list's heading; null when what it names is not on this device. */
function headingOf(scope: ListScope, snapshot: Snapshot, t: ReturnType<typeof useText>): string | null {
  switch (scope.kind) {
    case 'all':
      return t('frame.notes');
    case 'trash':
      return t('list.trash');
    case 'notebook':
      return snapshot.notebooks.find((nb) => nb.id === scope.notebookId)?.name ?? null;
    case 'stack':
      return snapshot.notebooks.some((nb) => nb.stack === scope.stack) ? t('list.stack', { name: scope.stack }) : null;
    case 'tag':
      return snapshot.tags.find((tag) => tag.id === scope.tagId)?.name ?? null;
  }
}

/** The list and the note side by side; shared with the search page. */
export function ListLayout({
  noteId,
  heading,
  actions,
  headingExtra,
  list,
  note,
  loaded,
  highlight,
  selection,
  trash = false,
}: {
  noteId: string | undefined;
  heading: ReactNode;
  /** The page's own buttons beside the heading. */
  actions?: ReactNode;
  headingExtra?: ReactNode;
  list: ReactNode;
  note: Note | undefined;
  loaded: boolean;
  highlight?: readonly string[];
  selection?: NoteSelection;
  trash?: boolean;
}) {
  const t = useText();
  const several = selection !== undefined && selection.ids.length > 1;
  return (
    <div className={`notes-page${noteId || several ? ' with-note' : ''}`}>
      <section className="list-pane" aria-labelledby="notes-heading">
        <div className="list-head">
          <h1 id="notes-heading">{heading}</h1>
          {actions}
        </div>
        {headingExtra}
        {list}
      </section>
      <section className="note-pane">
        {several ? (
          <SelectionPanel selection={selection} trash={trash} />
        ) : noteId === undefined ? (
          <p className="muted center">{t('frame.chooseNote')}</p>
        ) : note ? (
          <>
            {/* Alone on a narrow screen, the note pane still names the page. */}
            <h1 className="visually-hidden">{note.title || t('note.untitled')}</h1>
            <Suspense fallback={null}>
              <NoteView key={note.id} note={note} highlight={highlight} />
            </Suspense>
          </>
        ) : !loaded ? null : (
          <div className="note-missing">
            <p className="muted">{t('frame.noteMissing')}</p>
            {/* Someone without access may ask the owner for it from here. */}
            <AskAccess noteId={noteId} label={t('share.askTitle')} />
          </div>
        )}
      </section>
    </div>
  );
}

export function ListPage({ kind, actions }: { kind: ListKind; actions?: ReactNode }) {
  const t = useText();
  const { store } = useApp();
  const snapshot = useSnapshot(store);
  const params = useParams();
  const scope = scopeOf(kind, params);
  const trash = kind === 'trash';
  const { notes: allNotes, notebooks, tags, noteTags } = snapshot;
  const selected = useMemo(
    () => (scope ? selectNotes({ notes: allNotes, notebooks, tags, noteTags }, scope) : []),
    // The scope is fixed by the address parts it is made of.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [allNotes, notebooks, tags, noteTags, kind, params.notebookId, params.stack, params.tagId],
  );
  const notes = useOrderedNotes(selected, { trash, pinnedFirst: true });
  const sort = useNoteSort();
  const base = scope ? baseOf(scope) : '/notes';
  const hrefOf = (note: Note) => `${base}/${encodeURIComponent(note.id)}`;
  const noteId = params.noteId;
  useFirstNoteOpens(notes[0], noteId, hrefOf);
  const selection = useNoteSelection({ notes, openId: noteId, hrefOf, list: base, movable: !trash });
  const onKeyDown = useListKeys({ notes, noteId, hrefOf, base, trash, selection });
  const heading = scope ? headingOf(scope, snapshot, t) : null;
  const note = noteId === undefined ? undefined : allNotes.find((n) => n.id === noteId);
  const label = kind === 'all' ? t('frame.noteList') : (heading ?? t('frame.noteList'));

  let list: ReactNode;
  // Until the notes table is read, all notes shows the quick preview (or the one kept from the
  // last start); the rich rows follow.
  if (!snapshot.notesLoaded)
    list = kind === 'all' && snapshot.notePreview ? <NoteList notes={snapshot.notePreview} label={label} /> : null;
  else if (heading === null) list = <Empty title={t('list.missing')} />;
  else if (notes.length === 0)
    list = trash ? (
      <Empty title={t('list.trashEmpty')} text={t('list.trashEmptyText')} />
    ) : kind === 'all' ? (
      <Empty title={t('frame.emptyTitle')} text={t('frame.emptyText')} />
    ) : (
      <Empty title={t('list.empty')} text={t('list.emptyText')} />
    );
  else
    list = (
      <NoteRows notes={notes} label={label} hrefOf={hrefOf} sort={sort} trash={trash} onKeyDown={onKeyDown} selection={selection} />
    );

  return (
    <ListLayout
      noteId={noteId}
      heading={heading ?? t('frame.notes')}
      actions={actions}
      list={list}
      note={note}
      loaded={snapshot.notesLoaded}
      selection={selection}
      trash={trash}
    />
  );
}
