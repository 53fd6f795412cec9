// The note editor without React: a TipTap editor bound to a note's Yjs document (fragment
// "default", the document's own undo history), with the size guard, the paste cleaning and the
// derivation of the note's fields. Screens mount it; tests drive it directly.
import { documentSchemaSpec, type DocJson } from '@fernquill/document';
import { Editor } from '@tiptap/core';
import * as Y from 'yjs';
import { contentBytesOf, deriveFields, type DeriveContext, type Derived } from './derive';
import { REMOTE } from './documents';
import { noteExtensions } from './extensions';
import type { EditorEnvironment } from './extensions/environment';
import { asSchemaSpec } from './schema';
import { measured, type SizeGuardState, type SizeRefusal } from './sizeGuard';
import type { SlashKeys } from './slashTrigger';

export interface NoteEditorOptions {
  doc: Y.Doc;
  env: EditorEnvironment;
  derive: DeriveContext;
  editable: boolean;
  guard: SizeGuardState;
  element?: HTMLElement;
  deriveDelayMs?: number;
  onRefused(reason: SizeRefusal): void;
  /** Derived fields after a change made on this device (undo and redo count). */
  onDerived(derived: Derived): void;
  /** The measured content size, after every change (others' too). */
  onMeasured?(contentBytes: number): void;
  now?(): number;
  slashKeys?: SlashKeys;
  /** Accessible name of the text area. */
  label?: string;
}

export interface NoteEditor {
  editor: Editor;
  /** Runs a derivation now if a change waits for one (closing the note does this too). */
  flush(): void;
  destroy(): void;
}

export function createNoteEditor(options: NoteEditorOptions): NoteEditor {
  const { doc, guard } = options;
  let localChange = false;
  const onUpdate = (_update: Uint8Array, origin: unknown) => {
    if (origin !== REMOTE) localChange = true;
  };
  doc.on('update', onUpdate);

  let editor: Editor | null = null;
  const derive = () => {
    if (!editor || editor.isDestroyed) return;
    const json = editor.getJSON() as DocJson;
    if (localChange) {
      localChange = false;
      const derived = deriveFields(json, options.derive);
      measured(guard, derived.contentBytes);
      options.onMeasured?.(derived.contentBytes);
      options.onDerived(derived);
    } else {
      // Changes of others are derived by the device that made them; here only the size moves.
      const bytes = contentBytesOf(json);
      measured(guard, bytes);
      options.onMeasured?.(bytes);
    }
  };

  editor = new Editor({
    ...(options.element ? { element: options.element } : {}),
    editable: options.editable,
    schemaSpec: asSchemaSpec(documentSchemaSpec(options.env.html)),
    extensions: noteExtensions({
      env: options.env,
      doc,
      sizeGuard: { state: () => guard, onRefused: options.onRefused, now: options.now ?? (() => Date.now()) },
      derive,
      ...(options.slashKeys ? { slashKeys: options.slashKeys } : {}),
      ...(options.deriveDelayMs !== undefined ? { deriveDelayMs: options.deriveDelayMs } : {}),
    }),
    editorProps: {
      attributes: {
        class: 'note-editor',
        spellcheck: 'true',
        role: 'textbox',
        'aria-multiline': 'true',
        ...(options.label ? { 'aria-label': options.label } : {}),
      },
    },
  });
  const created = editor;

  let flushing = false;
  return {
    editor: created,
    flush() {
      if (flushing) return;
      flushing = true;
      try {
        derive();
      } finally {
        flushing = false;
      }
    },
    destroy() {
      // Destroying the view runs a pending derivation (the trigger's view is destroyed first).
      created.destroy();
      doc.off('update', onUpdate);
    },
  };
}
