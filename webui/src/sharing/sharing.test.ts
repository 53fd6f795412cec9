import { describe, expect, it } from 'vitest';
import { ApiError } from '../data/api';
import type { Share } from '../data/records';
import { inviteFailure } from './api';
import { addressAfterLeaving, inviteOutcome, peopleOf } from './people';

describe('invitation failures', () => {
  it.each([
    ['a 400 about the address', new ApiError(400, 'invalid_email', 'Typo'), { kind: 'email' }],
    ['any other 400', new ApiError(400, 'bad_request', 'Bad'), { kind: 'email' }],
    ['inviting yourself, in the service words', new ApiError(400, 'self_invite', 'You cannot invite yourself'), { kind: 'message', text: 'You cannot invite yourself' }],
    ['the default notebook', new ApiError(400, 'default_notebook', 'Not the default'), { kind: 'message', text: 'Not the default' }],
    ['a 409', new ApiError(409, 'already_shared', 'Has access'), { kind: 'message', text: 'Has access' }],
    ['not a service answer', new Error('x'), null],
  ])('%s', (_name, error, expected) => {
    expect(inviteFailure(error)).toEqual(expected);
  });
});

describe('leaving returns to', () => {
  it.each([
    ['a notebook being viewed', 'notebook', 'b1', '/notebooks/b1/n1', '', '/notebooks'],
    ['a notebook seen elsewhere', 'notebook', 'b1', '/shared', '', null],
    ['the notes list', 'note', 'n1', '/notes/n1', '', '/notes'],
    ['a notebook list, dropping the share member', 'note', 'n1', '/notebooks/b1/n1', '?share=1', '/notebooks/b1'],
    ['a search, keeping its query', 'note', 'n1', '/search/n1', '?q=plan&share=1', '/search?q=plan'],
    ['a tag list', 'note', 'n 1', '/tags/t1/n%201', '', '/tags/t1'],
    ['another note', 'note', 'n1', '/notes/n2', '', null],
  ] as const)('%s', (_name, type, id, path, search, expected) => {
    expect(addressAfterLeaving(type, id, path, search)).toBe(expected);
  });
});

it('reads the invitation outcome of the shared page', () => {
  expect(inviteOutcome('?invite=wrong_account')).toBe('wrong_account');
  expect(inviteOutcome('?invite=expired')).toBe('failed');
  expect(inviteOutcome('?invite=')).toBe('failed');
  expect(inviteOutcome('')).toBeNull();
});

it('lists people who joined before invitations, never the owner', () => {
  const share = (id: string, email: string, status: string, recipientId: string | null, targetId = 'n1'): Share => ({
    id, targetType: 'note', targetId, ownerId: 'o', recipientId, recipientEmail: email, role: 'view', status,
  });
  const people = peopleOf(
    [share('1', 'zed@x.test', 'accepted', 'z'), share('2', 'amy@x.test', 'pending', null), share('3', 'me@x.test', 'accepted', 'me'),
      share('4', 'o@x.test', 'accepted', 'o'), share('5', 'other@x.test', 'accepted', 'q', 'n2')],
    'note', 'n1', 'me',
  );
  expect(people.map((p) => [p.email, p.pending, p.self])).toEqual([
    ['me@x.test', false, true], ['zed@x.test', false, false], ['amy@x.test', true, false],
  ]);
});
