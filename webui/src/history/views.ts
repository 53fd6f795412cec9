// What the history page and the changes view say, as plain functions of the service's answers.
import { agoText } from '../data/syncState';
import { translate, type Language } from '../i18n';
import type { Changes, Person, VersionSummary } from './api';
import type { CompareInput, Counts, TitlePart } from './compare';

const dateFormats = new Map<Language, Intl.DateTimeFormat>();

/** Day, month, year, hour and minute of a version, in the interface language. */
export function versionDate(iso: string, lang: Language): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  let format = dateFormats.get(lang);
  if (!format) {
    format = new Intl.DateTimeFormat(lang, { day: 'numeric', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit' });
    dateFormats.set(lang, format);
  }
  return format.format(date);
}

/** The version the selected one is compared with: the latest one made before it. */
export function previousVersion(versions: readonly VersionSummary[], selected: VersionSummary): VersionSummary | null {
  let best: VersionSummary | null = null;
  for (const v of versions) {
    if (v.createdAt >= selected.createdAt || v.id === selected.id) continue;
    if (!best || v.createdAt > best.createdAt) best = v;
  }
  return best;
}

export function nameList(ids: readonly string[], people: readonly Person[]): string[] {
  const out: string[] = [];
  for (const id of ids) {
    const name = people.find((p) => p.id === id)?.name;
    if (name && !out.includes(name)) out.push(name);
  }
  return out;
}

/** Who edited a version, by name; "someone else" when none of them is known. */
export function editorsText(version: VersionSummary, authors: readonly Person[], lang: Language): string {
  const names = nameList(version.editedBy, authors);
  return names.length > 0 ? names.join(', ') : translate(lang, 'history.someoneElse');
}

/** "Compared with the version from {date} · 1 added, 2 changed", or what stands in its place. */
export function summaryLine(
  previousAt: string | null,
  counts: Counts,
  title: readonly TitlePart[],
  lang: Language,
): string {
  const head = previousAt
    ? translate(lang, 'history.comparedWith', { date: versionDate(previousAt, lang) })
    : translate(lang, 'history.firstVersion');
  const parts = (['added', 'removed', 'changed'] as const)
    .filter((k) => counts[k] > 0)
    .map((k) => translate(lang, `history.count.${k}`, { n: counts[k] }));
  const titleChanged = title.some((p) => p.op !== 'keep');
  if (parts.length === 0 && !titleChanged) return head + translate(lang, 'history.noChanges');
  return `${head} · ${parts.length > 0 ? parts.join(', ') : translate(lang, 'history.onlyTitle')}`;
}

// ---- the changes view --------------------------------------------------------------------

export function changesHeading(changes: Changes, lang: Language): string {
  const since = changes.since;
  if (changes.fresh) {
    return since
      ? translate(lang, 'history.changesSince', { date: versionDate(since.createdAt, lang) })
      : translate(lang, 'history.changesSinceAccess');
  }
  return since
    ? translate(lang, 'history.changesSeen', { date: versionDate(since.createdAt, lang) })
    : translate(lang, 'history.changesSeenAll');
}

const personName = (id: string | null, userId: string, people: readonly Person[], lang: Language) =>
  id === userId ? translate(lang, 'history.you') : (people.find((p) => p.id === id)?.name ?? translate(lang, 'history.aCollaborator'));

/** Each author of a step once, with the time of their last step; the user comes last. */
export function stepAuthors(
  changes: Changes,
  userId: string,
  lang: Language,
): Array<{ id: string | null; name: string; at: string }> {
  const last = new Map<string | null, string>();
  for (const s of changes.steps) last.set(s.createdBy, s.createdAt);
  const ids = [...last.keys()].sort((a, b) => Number(a === userId) - Number(b === userId));
  const known = [...changes.authors, ...changes.people];
  return ids.map((id) => ({ id, name: personName(id, userId, known, lang), at: last.get(id)! }));
}

/** The comparison of what the user saw (or nothing) with the current text, steps named. */
export function changesComparison(changes: Changes, userId: string, lang: Language): CompareInput {
  const known = [...changes.authors, ...changes.people];
  return {
    before: changes.since && { content: changes.since.content, title: changes.since.title },
    after: { content: changes.current.content, title: changes.current.title },
    steps: changes.steps.map((s) => ({ content: s.content, title: s.title, by: personName(s.createdBy, userId, known, lang) })),
  };
}

export interface LastEdit {
  updatedBy: string | null;
  updatedAt: string;
  ownerId: string;
}

/** "Edited by {name}, {ago}" under a shared note's title. */
export function editedByLine(note: LastEdit, userId: string, people: readonly Person[], now: Date, lang: Language): string | null {
  if (!note.updatedBy || !note.updatedAt) return null;
  let name: string;
  if (note.updatedBy === userId) name = translate(lang, 'history.you');
  else {
    const known = people.find((p) => p.id === note.updatedBy)?.name;
    if (known) name = known;
    else name = translate(lang, note.updatedBy === note.ownerId ? 'history.theOwner' : 'history.aCollaborator');
  }
  return translate(lang, 'history.editedBy', { name, ago: agoText(new Date(note.updatedAt), now, lang) });
}

export const CHANGES_REPEAT_MS = 130_000;
export const CHANGES_REPEAT_TIMES = 3;
const STEP_LAG_MS = 10_000;

/**
 * Whether the changes should be asked for again: the note says another person changed it last,
 * but the service's steps do not show that change yet.
 */
export function changesLagBehind(note: LastEdit, userId: string, changes: Changes): boolean {
  if (!note.updatedBy || note.updatedBy === userId) return false;
  const last = changes.steps[changes.steps.length - 1];
  if (!last || last.createdBy !== note.updatedBy) return true;
  return Date.parse(note.updatedAt) - Date.parse(last.createdAt) > STEP_LAG_MS;
}

/** A note others work on too: an accepted share, with someone else, of the note or its notebook. */
export function isSharedNote(
  note: { id: string; notebookId: string },
  shares: readonly { targetType: 'notebook' | 'note'; targetId: string; ownerId: string; recipientId: string | null; status: string }[],
): boolean {
  return shares.some(
    (s) =>
      s.status === 'accepted' &&
      s.recipientId !== null &&
      s.recipientId !== s.ownerId &&
      (s.targetType === 'note' ? s.targetId === note.id : s.targetId === note.notebookId),
  );
}
