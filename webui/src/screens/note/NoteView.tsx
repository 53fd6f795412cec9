// The note view: the title field above the editor; read-only with a banner in the trash and
// for notes shared to read only. A note restored from history arrives with the version's
// content and title (navigation state `restore`).
import type { DocJson } from '@fernquill/document';
import type { Editor } from '@tiptap/core';
import { Selection } from '@tiptap/pm/state';
import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { ValidationError } from '../../data/errors';
import { noteRole, type Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { TITLE_LIMIT } from '../../data/writes';
import { holdKeys, type KeyHold } from '../../editor/heldKeys';
import { restoreVersion } from '../../editor/restoreVersion';
import { highlightInEditor } from '../../search/editorHighlight';
import type { Language } from '../../i18n/language';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { NoteHistoryBar } from '../history/NoteHistoryBar';
import { EditorPane } from './EditorPane';
import { NoteMenu } from '../actions/NoteMenu';
import { AskAccess } from '../sharing/AskAccess';
import { ShareDialog } from '../sharing/ShareDialog';

const RENAME_DELAY_MS = 400;

/** A version to put in place of the note's document. */
export interface RestoreRequest {
  content: DocJson;
  title: string;
  /** When the version was saved (ISO text). */
  createdAt: string;
}

function versionDate(iso: string, lang: Language): string {
  return new Intl.DateTimeFormat(lang, { day: 'numeric', month: 'long', hour: '2-digit', minute: '2-digit' }).format(new Date(iso));
}

function TitleField({ note, readOnly, onEnter }: { note: Note; readOnly: boolean; onEnter(): void }) {
  const t = useText();
  const { store, toast } = useApp();
  const location = useLocation();
  const [title, setTitle] = useState(note.title);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const pending = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // A title changed elsewhere (another device, a restore) shows unless the user is typing here.
  useEffect(() => {
    if (pending.current === null && document.activeElement !== input.current) setTitle(note.title);
  }, [note.title]);

  useEffect(() => {
    const state = location.state as { focusTitle?: boolean } | null;
    if (state?.focusTitle) input.current?.focus();
  }, [location.state]);

  function save(): void {
    clearTimeout(timer.current);
    const value = pending.current;
    pending.current = null;
    if (value === null || value === note.title) return;
    store.renameNote(note.id, value).then(
      () => setError(null),
      (e: unknown) => {
        if (e instanceof ValidationError) setError(e.message);
        else toast(t('error.generic'));
      },
    );
  }

  // Leaving the note saves what was typed.
  const saveLatest = useRef(save);
  saveLatest.current = save;
  useEffect(() => () => saveLatest.current(), []);

  return (
    <>
      <input
        ref={input}
        className="title-field"
        aria-label={t('frame.title')}
        placeholder={t('note.untitled')}
        value={title}
        maxLength={TITLE_LIMIT}
        readOnly={readOnly}
        aria-invalid={error ? true : undefined}
        onChange={(e) => {
          setTitle(e.target.value);
          pending.current = e.target.value;
          clearTimeout(timer.current);
          timer.current = setTimeout(save, RENAME_DELAY_MS);
        }}
        onBlur={save}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            save();
            // Enter goes on into the text, as in a document.
            onEnter();
          }
        }}
      />
      {error && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
    </>
  );
}

function TrashBanner({ note }: { note: Note }) {
  const t = useText();
  const { store, toast } = useApp();
  const navigate = useNavigate();
  const [confirming, setConfirming] = useState(false);
  const fail = (e: unknown) => toast(e instanceof ValidationError ? e.message : t('error.generic'));
  return (
    <div className="note-banner trash-banner" role="region" aria-label={t('note.trashTitle')}>
      <p>
        <strong>{t('note.trashTitle')}</strong> {t('note.trashText')}
      </p>
      {confirming ? (
        <div className="banner-confirm" role="alertdialog" aria-labelledby="delete-forever-title" aria-describedby="delete-forever-text">
          <p id="delete-forever-title" className="confirm-title">
            {t('note.deleteConfirmTitle')}
          </p>
          <p id="delete-forever-text">{t('note.deleteConfirmText')}</p>
          <div className="banner-actions">
            <button type="button" onClick={() => setConfirming(false)} autoFocus>
              {t('note.cancel')}
            </button>
            <button
              type="button"
              className="danger"
              onClick={() =>
                store.deleteNoteForever(note.id).then(() => {
                  toast(t('note.deletedForever'));
                  navigate('/notes');
                }, fail)
              }
            >
              {t('note.deleteForever')}
            </button>
          </div>
        </div>
      ) : (
        <div className="banner-actions">
          <button type="button" className="primary" onClick={() => store.restoreNote(note.id).then(() => toast(t('note.restored')), fail)}>
            {t('note.restore')}
          </button>
          <button type="button" className="danger" onClick={() => setConfirming(true)}>
            {t('note.deleteForever')}
          </button>
        </div>
      )}
    </div>
  );
}

/** `highlight`: normalised words and phrases lit up in the text (search results). */
export function NoteView({ note, highlight }: { note: Note; highlight?: readonly string[] }) {
  const t = useText();
  const lang = useLanguage();
  const { store, user, toast } = useApp();
  const records = useSnapshot(store);
  const location = useLocation();
  const navigate = useNavigate();
  const trashed = note.trashedAt !== null;
  const viewOnly = noteRole(records, user.id, note) === 'view';
  const readOnly = trashed || viewOnly;
  const [editor, setEditor] = useState<Editor | null>(null);
  // Enter in the title before the document has loaded: what is typed meanwhile is held, and the
  // text takes it and the focus once it is there.
  const held = useRef<KeyHold | null>(null);
  const focusText = () => {
    if (readOnly) return;
    if (editor) editor.commands.focus('start');
    else if (!held.current?.active) held.current = holdKeys(document);
  };
  useEffect(() => {
    const hold = held.current;
    if (!editor || !hold) return;
    held.current = null;
    const lines = hold.release();
    if (readOnly) return;
    // Typed where Enter put the caret: at the start of the text, as if the text had been there.
    if (hold.interrupted) editor.commands.setTextSelection(Selection.atStart(editor.state.doc).from);
    else editor.commands.focus('start');
    lines.forEach((line, i) => {
      if (i > 0) editor.commands.enter();
      if (line !== '') editor.commands.insertContent({ type: 'text', text: line });
    });
  }, [editor, readOnly]);
  useEffect(() => () => held.current?.cancel(), []);
  const highlightKey = highlight?.join('\n') ?? '';
  useEffect(() => {
    if (!editor || highlightKey === '') return;
    return highlightInEditor(editor, highlightKey.split('\n'));
  }, [editor, highlightKey]);
  const restore = (location.state as { restore?: RestoreRequest } | null)?.restore;
  const sharing = new URLSearchParams(location.search).get('share') === '1';
  const closeShare = () => {
    const query = new URLSearchParams(location.search);
    query.delete('share');
    const rest = query.toString();
    navigate(location.pathname + (rest ? `?${rest}` : ''), { replace: true });
  };

  // A restore is applied once, as soon as the editor is ready; the navigation state is then
  // cleared so that a reload does not apply it again.
  useEffect(() => {
    if (!editor || !restore || readOnly) return;
    navigate(location.pathname + location.search, { replace: true, state: null });
    const oldTitle = note.title;
    const undoContent = restoreVersion(editor, restore.content);
    const renamed = restore.title !== oldTitle;
    if (renamed) void store.renameNote(note.id, restore.title).catch(() => toast(t('error.generic')));
    toast(t('note.restoredVersion', { date: versionDate(restore.createdAt, lang) }), {
      action: {
        label: t('toast.undo'),
        run() {
          undoContent?.();
          if (renamed) void store.renameNote(note.id, oldTitle).catch(() => toast(t('error.generic')));
        },
      },
    });
    // Runs for a new editor or a new request only; the texts are read at that moment.
  }, [editor, restore]);

  return (
    <article className="note-view" data-note={note.id}>
      <div className="note-head">
        <NoteMenu note={note} onDeleted={() => navigate('/trash')} />
      </div>
      {trashed && <TrashBanner note={note} />}
      {!trashed && viewOnly && (
        <div className="note-banner" role="note">
          <p>{t('note.viewOnly')}</p>
          <AskAccess noteId={note.id} label={t('share.askEdit')} />
        </div>
      )}
      {sharing && <ShareDialog type="note" id={note.id} onClose={closeShare} />}
      <TitleField note={note} readOnly={readOnly} onEnter={focusText} />
      <NoteHistoryBar note={note} />
      <EditorPane note={note} readOnly={readOnly} onEditor={setEditor} />
    </article>
  );
}
