// The service's sharing routes: invitations, roles, links, joining and access requests. Answers
// are read defensively; failures arrive as the client's ApiError with the service's message.
import { ApiError, segment, type ServiceClient } from '../data/api';
import type { ShareRole } from '../data/records';

export type Role = 'view' | 'edit' | 'full';
export type LinkMode = 'restricted' | 'view' | 'edit';
export type TargetType = 'note' | 'notebook';

export interface NoteLink {
  mode: LinkMode;
  url: string;
}

export interface AccessRequest {
  id: string;
  noteId: string;
  noteTitle: string;
  requesterEmail: string;
  message: string | null;
  status: 'pending' | 'granted' | 'denied';
  createdAt: string;
}

export type RequestState = 'none' | 'requested' | 'denied' | 'has_access' | 'not_found' | (string & {});

type Json = Record<string, unknown>;
const text = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback);
const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const notePath = (id: string, rest: string) => `/api/notes/${segment(id)}/${rest}`;

function linkMode(v: unknown): LinkMode {
  return v === 'view' || v === 'edit' ? v : 'restricted';
}

/** The address as the invitation's success text names it. */
export function normaliseEmail(email: string): string {
  return email.trim().toLowerCase();
}

export async function invite(client: ServiceClient, type: TargetType, id: string, email: string, role: Role): Promise<string> {
  await client.post('/api/shares', { target_type: type, target_id: id, email: email.trim(), role });
  return normaliseEmail(email);
}

export async function changeRole(client: ServiceClient, shareId: string, role: ShareRole): Promise<void> {
  await client.request('PATCH', `/api/shares/${segment(shareId)}`, { body: { role } });
}

/** Removes someone, or leaves an item shared with the user. */
export async function removeShare(client: ServiceClient, shareId: string): Promise<void> {
  await client.delete(`/api/shares/${segment(shareId)}`);
}

export async function readLink(client: ServiceClient, noteId: string): Promise<NoteLink> {
  const a = await client.get(notePath(noteId, 'link'));
  return { mode: linkMode(a.mode), url: text(a.url) };
}

export async function setLink(client: ServiceClient, noteId: string, mode: LinkMode, known: string): Promise<NoteLink> {
  const a = await client.request('PUT', notePath(noteId, 'link'), { body: { mode } });
  return { mode, url: text(a.url, known) };
}

export async function joinLink(client: ServiceClient, token: string): Promise<string> {
  const a = await client.post(`/api/links/${segment(token)}/join`);
  const id = text(a.note_id);
  if (id === '') throw new ApiError(404, 'not_found', '');
  return id;
}

export async function requestAccess(client: ServiceClient, noteId: string, message: string): Promise<void> {
  const trimmed = message.trim();
  await client.post(notePath(noteId, 'access-requests'), trimmed === '' ? {} : { message: trimmed });
}

export async function accessState(client: ServiceClient, noteId: string): Promise<{ state: RequestState; retryAt: string | null }> {
  const a = await client.get(notePath(noteId, 'access-requests'));
  return { state: text(a.state, 'none'), retryAt: typeof a.retry_at === 'string' ? a.retry_at : null };
}

function accessRequest(v: Json): AccessRequest {
  const status = v.status === 'granted' || v.status === 'denied' ? v.status : 'pending';
  return {
    id: text(v.id), noteId: text(v.note_id), noteTitle: text(v.note_title), requesterEmail: text(v.requester_email),
    message: typeof v.message === 'string' ? v.message : null, status, createdAt: text(v.created_at),
  };
}

export async function listAccessRequests(client: ServiceClient): Promise<AccessRequest[]> {
  const a = await client.get('/api/access-requests');
  return (Array.isArray(a.requests) ? a.requests : []).filter(isObject).map(accessRequest);
}

export async function readAccessRequest(client: ServiceClient, id: string): Promise<AccessRequest> {
  const a = await client.get(`/api/access-requests/${segment(id)}`);
  if (!isObject(a.request)) throw new ApiError(404, 'not_found', '');
  return accessRequest(a.request);
}

export async function resolveAccessRequest(client: ServiceClient, id: string, grant: boolean, role: Role): Promise<void> {
  await client.post(`/api/access-requests/${segment(id)}/resolve`, { grant, role });
}

/** Invitation refusals the service words itself; any other 400 is about the address. */
const OWN_WORDS = new Set(['self_invite', 'default_notebook']);

export type InviteFailure = { kind: 'email' } | { kind: 'message'; text: string };

export function inviteFailure(error: unknown): InviteFailure | null {
  if (!(error instanceof ApiError)) return null;
  if (error.status === 400 && !OWN_WORDS.has(error.code)) return { kind: 'email' };
  return { kind: 'message', text: error.message };
}
