// Adding files to the open note. Images go in once uploaded; any other file shows at once as a
// card with its upload key and progress, so the user sees it and the note's text never waits.
import type { Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { NodeSelection } from '@tiptap/pm/state';
import { ValidationError } from '../data/errors';
import type { SizeGuardState } from '../editor/sizeGuard';
import { formatSize } from '../editor/size';
import { getLanguage } from '../i18n/language';
import { t } from '../i18n/texts';
import { NoteLimitError, type AddAttachment } from './addAttachment';
import { chooseFiles } from './chooseFiles';
import { isImageType, prepareFile, type FileToAdd } from './fileType';

export interface UploadProgress {
  percent: number;
  failed: boolean;
}

export interface InsertFilesDeps {
  editor: () => Editor | null;
  noteId: string;
  addAttachment: AddAttachment;
  guard: SizeGuardState;
  report(text: string): void;
  /** Progress of this page's uploads, by key, for the cards. */
  progress: Map<string, UploadProgress>;
  changed(): void;
  newKey?(): string;
  /** The file chooser, for a card whose upload was cut off with an earlier page. */
  choose?(onChosen: (files: File[]) => void): void;
}

export interface FileInserter {
  add(files: readonly File[], at?: number | null): Promise<void>;
  retry(key: string): void;
}

function errorText(error: unknown, name: string): string {
  return error instanceof ValidationError ? error.message : t('files.couldNotAttach', { name });
}

function findUpload(doc: PmNode, key: string): { pos: number; node: PmNode } | null {
  let found: { pos: number; node: PmNode } | null = null;
  doc.descendants((node, pos) => {
    if (found) return false;
    if (node.type.name === 'attachment' && node.attrs.upload === key) found = { pos, node };
    return !found;
  });
  return found;
}

/** The upload keys of the document's attachment cards. */
export function uploadKeysIn(doc: PmNode): Set<string> {
  const keys = new Set<string>();
  doc.descendants((node) => {
    if (node.type.name === 'attachment' && typeof node.attrs.upload === 'string' && node.attrs.upload) keys.add(node.attrs.upload);
    return node.isBlock;
  });
  return keys;
}

/** Where a block goes: after a selected node, else at the cursor's block. */
function insertAt(editor: Editor, at: number | null | undefined, content: Record<string, unknown>): void {
  const { selection, doc } = editor.state;
  // A selected card or image stays: the new one goes after it, never in its place.
  const where = typeof at === 'number' ? Math.min(at, doc.content.size) : selection instanceof NodeSelection ? selection.to : null;
  if (where === null) editor.commands.insertContent(content);
  else editor.commands.insertContentAt(where, content);
}

export function createFileInserter(deps: InsertFilesDeps): FileInserter {
  const retries = new Map<string, () => void>();

  function setProgress(key: string, progress: UploadProgress | null): void {
    if (progress) deps.progress.set(key, progress);
    else deps.progress.delete(key);
    deps.changed();
  }

  function upload(key: string, file: FileToAdd): void {
    const retry = () => {
      setProgress(key, { percent: 0, failed: false });
      upload(key, file);
    };
    retries.set(key, retry);
    setProgress(key, { percent: 0, failed: false });
    deps
      .addAttachment(deps.noteId, file, { key, retry, onProgress: (percent) => setProgress(key, { percent, failed: false }) })
      .then(
        (attachment) => {
          retries.delete(key);
          setProgress(key, null);
          const editor = deps.editor();
          const at = editor && findUpload(editor.state.doc, key);
          if (editor && at) {
            editor.view.dispatch(editor.state.tr.setNodeMarkup(at.pos, undefined, { ...at.node.attrs, id: attachment.id, upload: null }));
          }
        },
        (error: unknown) => {
          const editor = deps.editor();
          if (error instanceof NoteLimitError) {
            retries.delete(key);
            setProgress(key, null);
            const at = editor && findUpload(editor.state.doc, key);
            if (editor && at) editor.view.dispatch(editor.state.tr.delete(at.pos, at.pos + at.node.nodeSize));
            deps.report(t('files.willNotFit', { name: file.fileName, limit: formatSize(deps.guard.limits.note, getLanguage()) }));
            return;
          }
          setProgress(key, { percent: deps.progress.get(key)?.percent ?? 0, failed: true });
        },
      );
  }

  /** The file chosen again for the card of an upload that was cut off: same card, new bytes. */
  async function uploadInto(key: string, file: File): Promise<void> {
    let prepared: FileToAdd;
    try {
      prepared = await prepareFile(file);
    } catch (error) {
      deps.report(errorText(error, file.name || 'file'));
      return;
    }
    const editor = deps.editor();
    const at = editor && findUpload(editor.state.doc, key);
    if (!editor || !at) return;
    editor.view.dispatch(
      editor.state.tr.setNodeMarkup(at.pos, undefined, { ...at.node.attrs, name: prepared.fileName, size: prepared.sizeBytes, mime: prepared.mime }),
    );
    upload(key, prepared);
  }

  async function addOne(file: File, at: number | null | undefined): Promise<void> {
    let prepared: Awaited<ReturnType<typeof prepareFile>>;
    try {
      prepared = await prepareFile(file);
    } catch (error) {
      deps.report(errorText(error, file.name || 'file'));
      return;
    }
    if (isImageType(prepared.mime) && prepared.decodes) {
      try {
        const attachment = await deps.addAttachment(deps.noteId, prepared);
        const editor = deps.editor();
        if (editor) insertAt(editor, at, { type: 'image', attrs: { src: attachment.dataUrl, alt: prepared.fileName, title: attachment.id, view: 'thumb' } });
      } catch (error) {
        deps.report(errorText(error, prepared.fileName));
      }
      return;
    }
    // An image that does not decode is kept as a file: the bytes are still the user's.
    const { guard } = deps;
    if (guard.contentBytes + guard.pending + guard.attachmentBytes + prepared.sizeBytes > guard.limits.note) {
      deps.report(t('files.willNotFit', { name: prepared.fileName, limit: formatSize(guard.limits.note, getLanguage()) }));
      return;
    }
    const editor = deps.editor();
    if (!editor) return;
    const key = deps.newKey?.() ?? crypto.randomUUID();
    insertAt(editor, at, { type: 'attachment', attrs: { name: prepared.fileName, size: prepared.sizeBytes, mime: prepared.mime, upload: key } });
    upload(key, prepared);
  }

  return {
    async add(files, at) {
      // One at a time, in order, so the cards land in the order the files were given.
      for (const file of files) await addOne(file, at);
    },
    retry(key) {
      const again = retries.get(key);
      if (again) again();
      else (deps.choose ?? ((onChosen) => chooseFiles('', onChosen)))((files) => void uploadInto(key, files[0]!));
    },
  };
}
