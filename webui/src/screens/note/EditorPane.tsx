// The note's editor on screen: three placeholder lines while the document loads, then the
// toolbar, the text, the insert menu and the size display.
import type { Editor } from '@tiptap/core';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type * as Y from 'yjs';
import type { Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { createNoteEditor } from '../../editor/noteEditor';
import { DEFAULT_LIMITS, formatSize, sizeNotice, sizeNoticeTexts } from '../../editor/size';
import { createSizeGuardState, type SizeRefusal } from '../../editor/sizeGuard';
import { slashKey, type SlashKeys, type SlashState } from '../../editor/slashTrigger';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { InsertMenu, type InsertMenuPlace } from './InsertMenu';
import { INSERT_ACTIONS } from './insertActions';
import { Toolbar } from './Toolbar';
import { useEditorEnvironment } from './useEditorEnvironment';
import { ChipPanel } from '../calendar/ChipPanel';
import { textStyle } from './textStyle';
import type { EditorEnvironment } from '../../editor/extensions/environment';
import type { InsertActions } from '../../editor/insertMenu';
import { createFileInserter, uploadKeysIn, type UploadProgress } from '../../files/insertFiles';
import { chooseFiles } from '../../files/chooseFiles';
import { downloadFile } from '../reader/download';

export function LoadingLines() {
  const t = useText();
  return (
    <div className="loading-lines" role="status" aria-label={t('note.loading')}>
      <span />
      <span />
      <span />
    </div>
  );
}

function SizeDisplay({ contentBytes, attachmentBytes }: { contentBytes: number; attachmentBytes: number }) {
  const lang = useLanguage();
  const notice = sizeNotice(contentBytes, attachmentBytes, DEFAULT_LIMITS);
  if (!notice) return null;
  const { title, detail } = sizeNoticeTexts(notice, lang);
  const full = notice.kind === 'noteFull' || notice.kind === 'textFull';
  return (
    <div className={`size-notice${full ? ' full' : ''}`} role="status">
      <strong>{title}</strong>
      {detail && <span>{detail}</span>}
    </div>
  );
}

export function EditorPane({
  note,
  readOnly,
  onEditor,
}: {
  note: Note;
  readOnly: boolean;
  /** Told when the editor is ready (and null when it goes). */
  onEditor?(editor: Editor | null): void;
}) {
  const t = useText();
  const lang = useLanguage();
  const { store, toast, files: attachmentFiles } = useApp();
  const snapshot = useSnapshot(store);
  const [doc, setDoc] = useState<Y.Doc | null>(null);
  const [failed, setFailed] = useState(false);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [contentBytes, setContentBytes] = useState(note.contentBytes);
  const [slash, setSlash] = useState<SlashState | null>(null);
  const [toolbarMenu, setToolbarMenu] = useState<HTMLElement | null>(null);
  const mount = useRef<HTMLDivElement>(null);
  const slashKeys = useMemo<SlashKeys>(() => ({ onKeyDown: null }), []);
  const [chipAt, setChipAt] = useState<number | null>(null);
  const closeChip = useCallback(() => setChipAt(null), []);
  const { env, derive } = useEditorEnvironment(store, lang, { noteId: note.id, openChip: setChipAt });
  const attachmentBytes = useMemo(
    () => snapshot.attachments.filter((a) => a.noteId === note.id).reduce((sum, a) => sum + a.sizeBytes, 0),
    [snapshot.attachments, note.id],
  );
  // One guard per note: its pending growth must survive re-renders.
  const guard = useMemo(() => createSizeGuardState(DEFAULT_LIMITS, note.contentBytes, attachmentBytes), [note.id]);
  guard.attachmentBytes = attachmentBytes;

  const editorRef = useRef<Editor | null>(editor);
  editorRef.current = editor;
  const toastRef = useRef(toast);
  toastRef.current = toast;
  // Per note: the cards read this page's uploads from here, and hear of each change.
  const uploads = useMemo(() => {
    const progress = new Map<string, UploadProgress>();
    const listeners = new Set<() => void>();
    const inserter = createFileInserter({
      editor: () => editorRef.current,
      noteId: note.id,
      addAttachment: attachmentFiles.addAttachment,
      guard,
      report: (text) => toastRef.current(text),
      progress,
      changed: () => listeners.forEach((listener) => listener()),
    });
    return { progress, listeners, inserter };
  }, [attachmentFiles, guard, note.id]);
  const envWithFiles = useMemo<EditorEnvironment>(
    () => ({
      ...env,
      files: {
        upload: (key) => uploads.progress.get(key) ?? null,
        status: (id) => store.getRecords().attachments.find((a) => a.id === id)?.status ?? null,
        subscribe(listener) {
          uploads.listeners.add(listener);
          const unsubscribe = store.subscribe(listener);
          return () => {
            uploads.listeners.delete(listener);
            unsubscribe();
          };
        },
        retry: (key) => uploads.inserter.retry(key),
        add: (files, at) => void uploads.inserter.add(files, at),
        download: (url, name) => void downloadFile(url, name).catch(() => toastRef.current(t('error.generic'))),
        texts: {
          uploading: (percent) => t('files.uploading', { percent: String(percent) }),
          failed: t('files.uploadFailed'),
          retry: t('files.retry'),
          chooseAgain: t('files.chooseAgain'),
          download: t('files.download'),
          open: t('files.open'),
        },
      },
    }),
    [env, uploads, store, t],
  );
  const actions = useMemo<InsertActions>(
    () => ({
      ...INSERT_ACTIONS,
      image: () => chooseFiles('image/*', (files) => void uploads.inserter.add(files, null)),
      file: () => chooseFiles('', (files) => void uploads.inserter.add(files, null)),
    }),
    [uploads],
  );

  // The latest texts and callbacks, read by the editor without rebuilding it.
  const latest = useRef({ env: envWithFiles, derive, t, lang, toast, readOnly });
  latest.current = { env: envWithFiles, derive, t, lang, toast, readOnly };
  const onEditorLatest = useRef(onEditor);
  onEditorLatest.current = onEditor;

  useEffect(() => {
    let live = true;
    store.loadDoc(note.id).then(
      (loaded) => live && setDoc(loaded),
      (error: unknown) => {
        console.error('[note] could not open the document', note.id, error);
        if (live) setFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [store, note.id]);

  useEffect(() => {
    const element = mount.current;
    if (!doc || !element) return;
    const noteId = note.id;
    const created = createNoteEditor({
      doc,
      element,
      env: latest.current.env,
      derive: latest.current.derive,
      editable: !latest.current.readOnly,
      guard,
      slashKeys,
      label: latest.current.t('note.text'),
      onRefused(reason: SizeRefusal) {
        const { t: text, lang: language, toast: show } = latest.current;
        const limit = formatSize(reason === 'note' ? DEFAULT_LIMITS.note : DEFAULT_LIMITS.text, language);
        show(text(reason === 'note' ? 'editor.limitNote' : 'editor.limitText', { limit }));
      },
      onMeasured: setContentBytes,
      onDerived(derived) {
        // A note deleted meanwhile (here or elsewhere) keeps no derived row.
        if (store.closed || !store.getRecords().notes.some((n) => n.id === noteId)) return;
        store.updateDerived(noteId, derived).catch((error: unknown) => console.error('[derive]', noteId, error));
      },
    });
    const { editor: instance } = created;
    const followSlash = () => {
      const state = slashKey.getState(instance.state) ?? null;
      setSlash((previous) =>
        previous?.active === state?.active && previous?.from === state?.from && previous?.query === state?.query ? previous : state,
      );
    };
    instance.on('transaction', followSlash);
    setEditor(instance);
    onEditorLatest.current?.(instance);
    return () => {
      instance.off('transaction', followSlash);
      onEditorLatest.current?.(null);
      setEditor(null);
      created.destroy();
    };
  }, [doc, guard, slashKeys, store, note.id]);

  useEffect(() => {
    if (editor && editor.isEditable === readOnly) editor.setEditable(!readOnly);
  }, [editor, readOnly]);

  // A card taken out of the note takes its failed upload out of the sync panel.
  useEffect(() => {
    if (!editor) return;
    let keys = uploadKeysIn(editor.state.doc);
    const follow = ({ transaction }: { transaction: { docChanged: boolean } }) => {
      if (!transaction.docChanged) return;
      const now = uploadKeysIn(editor.state.doc);
      for (const key of keys) if (!now.has(key)) attachmentFiles.tracker.forget(key);
      keys = now;
    };
    editor.on('update', follow);
    return () => {
      editor.off('update', follow);
    };
  }, [editor, attachmentFiles]);

  const closeMenu = useCallback(() => {
    setToolbarMenu(null);
    if (editor && slashKey.getState(editor.state)?.active) {
      editor.view.dispatch(editor.state.tr.setMeta(slashKey, { dismiss: true }));
    }
  }, [editor]);

  let place: InsertMenuPlace | null = null;
  if (toolbarMenu) place = { kind: 'toolbar', anchor: toolbarMenu };
  else if (slash?.active) place = { kind: 'slash', from: slash.from, to: slash.to, query: slash.query };

  return (
    <div className={`editor-pane${readOnly ? ' read-only' : ''}`} style={textStyle(snapshot.preferences)}>
      <SizeDisplay contentBytes={contentBytes} attachmentBytes={attachmentBytes} />
      {editor && !readOnly && <Toolbar editor={editor} onInsert={(anchor) => setToolbarMenu(anchor)} />}
      {failed ? (
        <p className="muted" role="alert">
          {t('error.generic')}
        </p>
      ) : (
        !doc && <LoadingLines />
      )}
      <div ref={mount} className="editor-mount" hidden={!doc} />
      {editor && place && !readOnly && (
        <InsertMenu editor={editor} place={place} actions={actions} slashKeys={slashKeys} onClose={closeMenu} />
      )}
      {editor && chipAt !== null && (
        <ChipPanel editor={editor} at={chipAt} note={note} readOnly={readOnly} onClose={closeChip} />
      )}
    </div>
  );
}
