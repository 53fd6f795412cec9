// The service's history routes: versions of a note, the changes since what the user saw, and
// marking them seen. Answers are read defensively: unknown members are ignored, missing ones
// get their defaults, so a newer or older service never breaks the screens.
import { segment, type ServiceClient } from '../data/api';

export interface Person {
  id: string;
  name: string;
}

export interface VersionSummary {
  id: string;
  title: string;
  createdAt: string;
  contentBytes: number;
  createdBy: string | null;
  editedBy: string[];
}

export interface Version {
  id: string;
  title: string;
  /** The editor document as JSON, as the service sent it. */
  content: unknown;
  createdAt: string;
}

export interface ChangeStep {
  content: unknown;
  title: string;
  createdBy: string | null;
  createdAt: string;
}

export interface Changes {
  since: { createdAt: string; content: unknown; title: string } | null;
  current: { versionId: string; content: unknown; title: string };
  steps: ChangeStep[];
  fresh: boolean;
  authors: Person[];
  people: Person[];
}

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback);
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const objects = (v: unknown): Json[] => (Array.isArray(v) ? v.filter(isObject) : []);

const path = (noteId: string, rest: string) => `/api/notes/${segment(noteId)}/${rest}`;

function people(v: unknown): Person[] {
  return objects(v)
    .filter((p) => typeof p.id === 'string')
    .map((p) => ({ id: p.id as string, name: text(p.name) }));
}

export async function loadVersions(
  client: ServiceClient,
  noteId: string,
  signal?: AbortSignal,
): Promise<{ versions: VersionSummary[]; authors: Person[] }> {
  const answer = await client.get(path(noteId, 'versions'), { signal });
  const versions = objects(answer.versions)
    .filter((v) => typeof v.id === 'string')
    .map((v) => ({
      id: v.id as string,
      title: text(v.title),
      createdAt: text(v.created_at),
      contentBytes: typeof v.content_bytes === 'number' ? v.content_bytes : 0,
      createdBy: textOrNull(v.created_by),
      editedBy: Array.isArray(v.edited_by) ? v.edited_by.filter((id): id is string => typeof id === 'string') : [],
    }));
  return { versions, authors: people(answer.authors) };
}

export async function loadVersion(
  client: ServiceClient,
  noteId: string,
  versionId: string,
  signal?: AbortSignal,
): Promise<Version> {
  const answer = await client.get(path(noteId, `versions/${segment(versionId)}`), { signal });
  const v = isObject(answer.version) ? answer.version : {};
  return { id: text(v.id, versionId), title: text(v.title), content: v.content_json ?? null, createdAt: text(v.created_at) };
}

export async function loadChanges(client: ServiceClient, noteId: string, signal?: AbortSignal): Promise<Changes> {
  const answer = await client.get(path(noteId, 'changes'), { signal });
  const c = isObject(answer.changes) ? answer.changes : {};
  const since = isObject(c.since) ? c.since : null;
  const current = isObject(c.current) ? c.current : {};
  return {
    since: since && { createdAt: text(since.createdAt), content: since.content ?? null, title: text(since.title) },
    current: { versionId: text(current.versionId), content: current.content ?? null, title: text(current.title) },
    steps: objects(c.steps).map((s) => ({
      content: s.content ?? null,
      title: text(s.title),
      createdBy: textOrNull(s.createdBy),
      createdAt: text(s.createdAt),
    })),
    fresh: c.fresh === true,
    authors: people(c.authors),
    people: people(answer.people),
  };
}

/** Failures are ignored: at worst the same changes show as new once more. */
export async function markSeen(client: ServiceClient, noteId: string, versionId: string | null): Promise<void> {
  try {
    await client.post(path(noteId, 'seen'), versionId ? { versionId } : {});
  } catch {
    // Nothing to tell the user: seeing changes again is harmless.
  }
}
