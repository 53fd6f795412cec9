// Changes to a note's document made without the editor: the calendar ticks a deadline's task
// item or moves an event to another day. The change is an ordinary local change of the note's
// Yjs document (so it is stored and synced like typing), followed by the derived columns: the
// chip's date is part of the note's text, so its text, snippet and counts are derived anew.
import type { DocJson } from '@fernquill/document';
import { yXmlFragmentToProsemirrorJSON } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import { isValidWallClock } from '../data/events';
import type { Note } from '../data/records';
import { deriveFields, eventChips, type Derived, type DeriveContext } from './derive';
import { DOCUMENT_FRAGMENT } from './schema';

export interface DocumentEditContext {
  loadDoc(noteId: string): Promise<Y.Doc>;
  note(noteId: string): Note | undefined;
  updateDerived(noteId: string, derived: Derived): Promise<void>;
  /** The texts derivation needs, in the language the interface shows now. */
  derive(): DeriveContext;
}

interface Mirror extends DocJson {
  ref: Y.XmlElement | Y.XmlText;
  content?: Mirror[];
}

/** The fragment as document JSON whose nodes remember their Yjs element. */
function mirrorOf(fragment: Y.XmlFragment): Mirror {
  const child = (item: Y.XmlElement | Y.XmlText | Y.XmlHook): Mirror | null => {
    if (item instanceof Y.XmlText) {
      const text = item
        .toDelta()
        .map((op: { insert?: unknown }) => (typeof op.insert === 'string' ? op.insert : ''))
        .join('');
      return { type: 'text', text, ref: item };
    }
    if (!(item instanceof Y.XmlElement)) return null;
    return {
      type: item.nodeName,
      attrs: item.getAttributes() as Record<string, unknown>,
      content: item.toArray().flatMap((c) => child(c) ?? []),
      ref: item,
    };
  };
  return {
    type: 'doc',
    content: fragment.toArray().flatMap((c) => child(c) ?? []),
    ref: fragment as unknown as Y.XmlElement,
  };
}

/** Finds the chip of the event `eventId` (the id the note's events carry) and changes it. */
async function changeEvent(
  ctx: DocumentEditContext,
  noteId: string,
  eventId: string,
  change: (chip: Y.XmlElement, task: Y.XmlElement | null) => boolean,
): Promise<boolean> {
  const note = ctx.note(noteId);
  if (!note) return false;
  const doc = await ctx.loadDoc(noteId);
  const fragment = doc.getXmlFragment(DOCUMENT_FRAGMENT);
  // Ids come from the same walk that derives the events, so chips without an id ("at1") and
  // repeated ids ("x-2") are found too.
  const found = eventChips(mirrorOf(fragment)).find((c) => c.event.id === eventId);
  if (!found) return false;
  let changed = false;
  doc.transact(() => {
    changed = change(found.chip.ref as Y.XmlElement, (found.task?.ref as Y.XmlElement | undefined) ?? null);
  });
  if (!changed) return false;
  await ctx.updateDerived(noteId, deriveFields(yXmlFragmentToProsemirrorJSON(fragment) as DocJson, ctx.derive()));
  return true;
}

/** Ticks or unticks the task item around an event's chip; false when there is none. */
export function tickEventTask(ctx: DocumentEditContext, noteId: string, eventId: string, done: boolean): Promise<boolean> {
  return changeEvent(ctx, noteId, eventId, (_chip, task) => {
    if (!task) return false;
    task.setAttribute('checked', done as unknown as string);
    return true;
  });
}

/** Moves an event to another day (YYYY-MM-DD), keeping its time; its end is dropped. */
export function moveEventToDay(ctx: DocumentEditContext, noteId: string, eventId: string, day: string): Promise<boolean> {
  return changeEvent(ctx, noteId, eventId, (chip) => {
    const start = chip.getAttribute('start');
    const moved = day + (typeof start === 'string' ? start.slice(10) : '');
    if (!isValidWallClock(start) || day.length !== 10 || !isValidWallClock(moved)) return false;
    chip.setAttribute('start', moved);
    chip.removeAttribute('end');
    return true;
  });
}
