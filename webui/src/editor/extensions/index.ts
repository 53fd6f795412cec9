// The editor's extensions: one per node and mark kind of the shared schema (each with the
// kind's HTML form), plus the behaviour around them.
import type { AnyExtension } from '@tiptap/core';
import Blockquote from '@tiptap/extension-blockquote';
import Bold from '@tiptap/extension-bold';
import Code from '@tiptap/extension-code';
import CodeBlockLowlight from '@tiptap/extension-code-block-lowlight';
import Collaboration from '@tiptap/extension-collaboration';
import Document from '@tiptap/extension-document';
import HardBreak from '@tiptap/extension-hard-break';
import Heading from '@tiptap/extension-heading';
import Highlight from '@tiptap/extension-highlight';
import HorizontalRule from '@tiptap/extension-horizontal-rule';
import Italic from '@tiptap/extension-italic';
import Link from '@tiptap/extension-link';
import { BulletList, ListItem, ListKeymap, OrderedList, TaskItem, TaskList } from '@tiptap/extension-list';
import Paragraph from '@tiptap/extension-paragraph';
import Strike from '@tiptap/extension-strike';
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table';
import Text from '@tiptap/extension-text';
import Underline from '@tiptap/extension-underline';
import { Dropcursor, Gapcursor, TrailingNode, UndoRedo } from '@tiptap/extensions';
import { safeLinkHref } from '@fernquill/document';
import type * as Y from 'yjs';
import { ChipPaste } from '../chipPaste';
import { DerivationTrigger } from '../derivationTrigger';
import { FileDrop } from '../fileDrop';
import { PasteCleaning } from '../paste/pasteCleaning';
import { DOCUMENT_FRAGMENT } from '../schema';
import { SizeGuard, type SizeGuardOptions } from '../sizeGuard';
import { SlashTrigger, type SlashKeys } from '../slashTrigger';
import { lowlight } from './codeLanguages';
import { Attachment } from './attachment';
import { markWithDocumentHtml, nodeWithDocumentHtml } from './documentHtml';
import type { EditorEnvironment } from './environment';
import { EventDate } from './eventDate';
import { Image } from './image';
import { Ink } from './ink';
import { NoteLink } from './noteLink';

export interface NoteExtensionsOptions {
  env: EditorEnvironment;
  /** The note's document; absent for an editor without the collaboration binding. */
  doc?: Y.Doc;
  sizeGuard?: SizeGuardOptions;
  derive?: () => void;
  deriveDelayMs?: number;
  /** Keys of the insert menu while "/" has it open. */
  slashKeys?: SlashKeys;
}

/** The node and mark kinds, each carrying the shared HTML form. */
export function kindExtensions(env: EditorEnvironment): AnyExtension[] {
  const html = env.html;
  const nodes = [
    Document,
    Paragraph,
    Text,
    Heading.configure({ levels: [1, 2, 3, 4, 5, 6] }),
    Blockquote,
    BulletList,
    OrderedList,
    ListItem,
    TaskList,
    TaskItem.configure({
      nested: true,
      HTMLAttributes: { 'data-type': 'taskItem' },
      a11y: { checkboxLabel: (node) => node.textContent.trim() || env.taskItemLabel },
    }),
    // Three Enters or the arrow keys leave a code block; ``` or ~~~ and a blank start one.
    CodeBlockLowlight.configure({ lowlight, defaultLanguage: null, exitOnTripleEnter: true, exitOnArrowDown: true }),
    HorizontalRule,
    Table.configure({ resizable: false }),
    TableRow,
    TableHeader,
    TableCell,
    Image,
    Attachment.configure({ env }),
    NoteLink.configure({ env }),
    EventDate.configure({ env }),
    HardBreak,
  ].map((node) => nodeWithDocumentHtml(node, html));
  const marks = [
    // Detected while typing, kept on paste, never opened by a click inside the editor.
    Link.configure({
      openOnClick: false,
      autolink: true,
      linkOnPaste: true,
      defaultProtocol: 'https',
      isAllowedUri: (url) => safeLinkHref(url) !== null,
    }),
    Bold,
    Italic,
    Underline,
    Strike,
    Code,
    Highlight.configure({ multicolor: false }),
    Ink,
  ].map((mark) => markWithDocumentHtml(mark, html));
  return [...nodes, ...marks];
}

export function noteExtensions(options: NoteExtensionsOptions): AnyExtension[] {
  const extensions: AnyExtension[] = [
    ...kindExtensions(options.env),
    ListKeymap,
    Dropcursor,
    Gapcursor,
    TrailingNode,
    PasteCleaning,
    ChipPaste,
    SlashTrigger.configure({ handleKey: (event) => options.slashKeys?.onKeyDown?.(event) ?? false }),
  ];
  if (options.doc) {
    // The document's own undo history (Y.UndoManager) replaces the editor's.
    extensions.push(Collaboration.configure({ document: options.doc, field: DOCUMENT_FRAGMENT }));
  } else {
    extensions.push(UndoRedo);
  }
  if (options.env.files) extensions.push(FileDrop.configure({ env: options.env }));
  if (options.sizeGuard) extensions.push(SizeGuard.configure(options.sizeGuard));
  if (options.derive) {
    extensions.push(
      DerivationTrigger.configure({
        derive: options.derive,
        ...(options.deriveDelayMs !== undefined ? { delayMs: options.deriveDelayMs } : {}),
      }),
    );
  }
  return extensions;
}
