// The size guard: a local change that makes the document longer is estimated before it
// applies and refused when it would take the note past its text limit or its total limit.
// Changes of the collaboration binding (other devices, undo) always pass: refusing them would
// split this device's view from the document.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { ReplaceAroundStep, ReplaceStep } from '@tiptap/pm/transform';
import type { Fragment } from '@tiptap/pm/model';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import type { SizeLimits } from './size';

const TEXT_MARK_COST = 32;
const NODE_COST = 24;
export const REPORT_GAP_MS = 4_000;

export type SizeRefusal = 'note' | 'text';

export interface SizeGuardState {
  limits: SizeLimits;
  /** Content size as last measured (a derivation). */
  contentBytes: number;
  /** Estimated growth accepted since then. */
  pending: number;
  /** Sizes of the note's attachments. */
  attachmentBytes: number;
  lastReport: number;
}

export function createSizeGuardState(limits: SizeLimits, contentBytes = 0, attachmentBytes = 0): SizeGuardState {
  return { limits, contentBytes, pending: 0, attachmentBytes, lastReport: -Infinity };
}

/** A fresh measurement: the content size is now known exactly. */
export function measured(state: SizeGuardState, contentBytes: number): void {
  state.contentBytes = contentBytes;
  state.pending = 0;
}

const encoder = new TextEncoder();

export interface Estimate {
  bytes: number;
  /** Inserted images and file cards, which the text limit does not count. */
  files: number;
}

function estimateFragment(content: Fragment, into: Estimate): void {
  content.descendants((node) => {
    if (node.isText) {
      into.bytes += encoder.encode(node.text ?? '').length + TEXT_MARK_COST * node.marks.length;
    } else {
      into.bytes += NODE_COST;
      if (node.type.name === 'attachment' || node.type.name === 'image') into.files++;
    }
    return true;
  });
}

/** What the inserted content of a transaction adds to the document's JSON, roughly. */
export function estimateTransaction(tr: Transaction): Estimate {
  const estimate: Estimate = { bytes: 0, files: 0 };
  for (const step of tr.steps) {
    if (step instanceof ReplaceStep || step instanceof ReplaceAroundStep) {
      estimateFragment((step as ReplaceStep).slice.content, estimate);
    }
  }
  return estimate;
}

/** Whether the transaction may apply; an accepted estimate is added to the pending growth. */
export function admit(state: SizeGuardState, tr: Transaction, before: number): true | SizeRefusal {
  if (!tr.docChanged || tr.getMeta(ySyncPluginKey)) return true;
  if (tr.doc.content.size <= before) return true;
  const { bytes, files } = estimateTransaction(tr);
  const size = state.contentBytes + state.pending + bytes;
  if (size - NODE_COST * files > state.limits.text) return 'text';
  if (size + state.attachmentBytes > state.limits.note) return 'note';
  state.pending += bytes;
  return true;
}

export const sizeGuardKey = new PluginKey('sizeGuard');

export interface SizeGuardOptions {
  /** A function, since configure() deep-copies plain objects and the state must stay shared. */
  state(): SizeGuardState;
  /** Told at most once every four seconds while changes are refused. */
  onRefused(reason: SizeRefusal): void;
  now(): number;
}

export const SizeGuard = Extension.create<SizeGuardOptions>({
  name: 'sizeGuard',
  addOptions: () => ({
    state: () => createSizeGuardState({ note: Infinity, text: Infinity }),
    onRefused: () => {},
    now: () => Date.now(),
  }),
  addProseMirrorPlugins() {
    const { onRefused, now } = this.options;
    const state = this.options.state();
    return [
      new Plugin({
        key: sizeGuardKey,
        filterTransaction(tr, editorState) {
          const verdict = admit(state, tr, editorState.doc.content.size);
          if (verdict === true) return true;
          const at = now();
          if (at - state.lastReport >= REPORT_GAP_MS) {
            state.lastReport = at;
            onRefused(verdict);
          }
          return false;
        },
      }),
    ];
  },
});
