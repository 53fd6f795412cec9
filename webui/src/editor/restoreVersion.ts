// Restoring a version: the version's document replaces the current one as an ordinary local
// change (stored and synced like typing), as one step of the document's undo history.
import type { DocJson } from '@fernquill/document';
import type { Editor } from '@tiptap/core';
import { yUndoPluginKey } from '@tiptap/y-tiptap';

interface UndoManagerLike {
  stopCapturing(): void;
  undoStack: unknown[];
  undo(): unknown;
}

function undoManagerOf(editor: Editor): UndoManagerLike | null {
  const state = yUndoPluginKey.getState(editor.state) as { undoManager?: UndoManagerLike } | undefined;
  return state?.undoManager ?? null;
}

/** Puts `content` in place of the document; returns the undo of exactly this change, or
 *  null when the document refused it (it was already the same, or too large). */
export function restoreVersion(editor: Editor, content: DocJson): (() => void) | null {
  const undo = undoManagerOf(editor);
  undo?.stopCapturing();
  const before = undo?.undoStack.length ?? 0;
  const replaced = editor.commands.setContent(content, { emitUpdate: true });
  undo?.stopCapturing();
  if (!replaced || !undo || undo.undoStack.length === before) return null;
  const item = undo.undoStack[undo.undoStack.length - 1];
  return () => {
    // Undo only while the restore is still the latest step; later typing is not thrown away.
    if (undo.undoStack[undo.undoStack.length - 1] === item) undo.undo();
  };
}
