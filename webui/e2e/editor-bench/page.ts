// The editor figures in the page: opening a long note through loadDoc and the collaborative
// editor against Yjs alone plus the plain editor from JSON, typing latency of both editors, and
// the derivation of the document. Driven by editor.bench-run.ts.
import { documentSchemaSpec, type DocJson } from '@fernquill/document';
import { Editor } from '@tiptap/core';
import { UndoRedo } from '@tiptap/extensions';
import { yXmlFragmentToProsemirrorJSON } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import '../../src/i18n/app';
import '../../src/styles.css';
import { base64ToBytes } from '../../src/data/base64';
import type { StoreDatabase } from '../../src/data/database';
import { deriveFields, type DeriveContext } from '../../src/editor/derive';
import { createDocuments } from '../../src/editor/documents';
import { kindExtensions } from '../../src/editor/extensions';
import { PLAIN_ENVIRONMENT } from '../../src/editor/extensions/environment';
import { createNoteEditor, type NoteEditor } from '../../src/editor/noteEditor';
import { asSchemaSpec, documentSchema, DOCUMENT_FRAGMENT } from '../../src/editor/schema';
import { DEFAULT_LIMITS } from '../../src/editor/size';
import { createSizeGuardState } from '../../src/editor/sizeGuard';

const derive: DeriveContext = { noteTitle: () => null, unavailableNote: 'Note unavailable', eventText: (a) => a.start ?? '' };
const stage = document.getElementById('stage')!;

/** The rows a note's query returns, from memory: the figure is about the document and the
 *  editor, not the database. Writes succeed at once. */
function memoryDatabase(rows: { id: string; update_b64: string }[]): StoreDatabase {
  return {
    getAll: async <T>() => rows.map((r) => ({ ...r })) as T[],
    getOptional: async () => null,
    execute: async () => ({ rowsAffected: 1 }) as never,
    writeTransaction: async () => undefined as never,
    watchWithCallback: () => {},
  } as StoreDatabase;
}

/** After the next frame has been painted. */
function painted(): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(null);
    }),
  );
}

let updates: string[] = [];
let json: DocJson | null = null;
let current: { destroy(): void } | null = null;

function mountPoint(): HTMLElement {
  current?.destroy();
  current = null;
  stage.replaceChildren();
  const element = document.createElement('div');
  element.className = 'note-view';
  stage.append(element);
  return element;
}

function plainEditor(element: HTMLElement, content: DocJson): Editor {
  return new Editor({
    element,
    schemaSpec: asSchemaSpec(documentSchemaSpec(PLAIN_ENVIRONMENT.html)),
    extensions: [...kindExtensions(PLAIN_ENVIRONMENT), UndoRedo],
    content,
    editorProps: { attributes: { class: 'note-editor' } },
  });
}

async function fullEditor(element: HTMLElement): Promise<NoteEditor> {
  const documents = createDocuments({
    db: memoryDatabase(updates.map((update_b64, i) => ({ id: `r${i}`, update_b64 }))),
    userId: 'u1',
    ownerOf: () => 'u1',
    now: () => new Date().toISOString(),
    newId: () => crypto.randomUUID(),
  });
  const doc = await documents.loadDoc('n1');
  const note = createNoteEditor({
    doc,
    element,
    env: PLAIN_ENVIRONMENT,
    derive,
    editable: true,
    guard: createSizeGuardState(DEFAULT_LIMITS),
    onRefused: () => {},
    onDerived: () => {},
  });
  const destroy = note.destroy;
  note.destroy = () => {
    destroy();
    documents.close();
  };
  return note;
}

const api = {
  /** Takes the updates; returns the merged document's length in characters. */
  setTrace(trace: string[]): number {
    updates = trace;
    const doc = new Y.Doc();
    Y.transact(doc, () => {
      for (const u of updates) Y.applyUpdate(doc, base64ToBytes(u));
    });
    json = yXmlFragmentToProsemirrorJSON(doc.getXmlFragment(DOCUMENT_FRAGMENT)) as DocJson;
    doc.destroy();
    return documentSchema.nodeFromJSON(json).textContent.length;
  },

  /** Milliseconds from loadDoc to the text on screen, through storage rows and the binding. */
  async openOurs(): Promise<number> {
    const element = mountPoint();
    const began = performance.now();
    const note = await fullEditor(element);
    current = note;
    if (!element.textContent) throw new Error('the editor shows no text');
    return (await painted()) - began;
  },

  /** The baseline: Yjs applying the same updates, and the plain editor rendering the JSON. */
  async openBaseline(): Promise<number> {
    const element = mountPoint();
    const bytes = updates.map(base64ToBytes);
    const began = performance.now();
    const doc = new Y.Doc();
    Y.transact(doc, () => {
      for (const u of bytes) Y.applyUpdate(doc, u);
    });
    const editor = plainEditor(element, json!);
    current = { destroy: () => (editor.destroy(), doc.destroy()) };
    if (!element.textContent) throw new Error('the editor shows no text');
    return (await painted()) - began;
  },

  /** Prepares an editor for typing: the cursor in the middle of a long paragraph. */
  async prepareTyping(kind: 'ours' | 'baseline'): Promise<void> {
    const element = mountPoint();
    const editor = kind === 'ours' ? (await fullEditor(element)).editor : plainEditor(element, json!);
    if (kind === 'ours') current = { destroy: () => editor.destroy() };
    else current = editor;
    let target = 0;
    let best = 0;
    editor.state.doc.descendants((node, pos) => {
      if (node.isTextblock && node.textContent.length > best && pos > editor.state.doc.content.size / 3) {
        best = node.textContent.length;
        target = pos + 1 + Math.floor(node.content.size / 2);
      }
      return !node.isTextblock;
    });
    editor.chain().focus().setTextSelection(target).scrollIntoView().run();
    latencies = [];
    await painted();
  },

  latencies(): number[] {
    return latencies;
  },

  /** Median milliseconds of the derivation (JSON of the document included). */
  async deriveTime(): Promise<number> {
    const element = mountPoint();
    const note = await fullEditor(element);
    current = note;
    const runs: number[] = [];
    for (let i = 0; i < 21; i++) {
      const began = performance.now();
      deriveFields(note.editor.getJSON() as DocJson, derive);
      runs.push(performance.now() - began);
    }
    runs.sort((a, b) => a - b);
    return runs[10]!;
  },
};

// Keystroke to the paint that shows it: from the input event's own time stamp.
let latencies: number[] = [];
window.addEventListener(
  'keydown',
  (event) => {
    const stamp = event.timeStamp;
    void painted().then((at) => latencies.push(at - stamp));
  },
  true,
);

Object.assign(window, { bench: api });
