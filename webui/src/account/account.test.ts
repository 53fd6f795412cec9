import { describe, expect, it } from 'vitest';
import { ApiError, createServiceClient } from '../data/api';
import { fakeFetch } from '../data/fakeFetch';
import { canUnlink, createSignInMethodsApi, readSignInMethods } from './signInMethods';
import { createTwoFactorApi, proofOf, recoveryFileText, secretGroups } from './twoFactor';

const client = (fetch: typeof globalThis.fetch) => createServiceClient('account', { fetch, language: () => 'en' });
const json = (body: unknown, status = 200) => ({ status, body: JSON.stringify(body) });

describe('proof for changing the second factor', () => {
  it.each([
    ['123456', { code: '123456' }],
    ['123 456', { code: '123 456' }],
    ['  123456 ', { code: '123456' }],
    ['abcde-fgh23', { code: 'abcde-fgh23' }],
    ['ABCDEFGH23', { code: 'ABCDEFGH23' }],
    // Too short for a code, a letter outside the recovery alphabet, a blank too many: passwords,
    // sent as typed.
    ['12345', { password: '12345' }],
    ['abcde-fgh01', { password: 'abcde-fgh01' }],
    ['12 34 56 ', { password: '12 34 56 ' }],
    [' my secret ', { password: ' my secret ' }],
  ])('%j', (input, proof) => {
    expect(proofOf(input)).toEqual(proof);
  });
});

describe('two-factor setup', () => {
  it('shows the key in groups of four and writes the recovery file with its head line', () => {
    expect(secretGroups('JBSWY3DPEHPK3PXPJBSWY3DPEH')).toEqual(['JBSW', 'Y3DP', 'EHPK', '3PXP', 'JBSW', 'Y3DP', 'EH']);
    expect(recoveryFileText('Codes for a@b.c.', ['aaaaa-bbbbb', 'ccccc-ddddd'])).toBe('Codes for a@b.c.\n\naaaaa-bbbbb\nccccc-ddddd\n');
  });

  it('asks again with the password when the service wants it', async () => {
    const { fetch, calls } = fakeFetch(
      json({ error: 'password_required', message: 'Enter your password' }, 403),
      json({ secret: 'ABCD', qr: { size: 25, path: 'M2 2h1v1h-1z' } }),
    );
    const api = createTwoFactorApi(client(fetch));
    const refused = await api.setup().catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(ApiError);
    expect((refused as ApiError).code).toBe('password_required');
    expect(await api.setup('pw')).toEqual({ secret: 'ABCD', qr: { size: 25, path: 'M2 2h1v1h-1z' } });
    expect(calls.map((c) => c.init.body)).toEqual(['{}', '{"password":"pw"}']);
  });

  it('draws no QR code from a path that is more than path commands', async () => {
    const { fetch } = fakeFetch(json({ secret: 'ABCD', qr: { size: 25, path: 'M0 0"/><script>' } }));
    expect((await createTwoFactorApi(client(fetch)).setup()).qr).toBeNull();
  });

  it('reads a failed status as unavailable', async () => {
    const { fetch } = fakeFetch(json({}, 500));
    expect(await createTwoFactorApi(client(fetch)).status()).toEqual({ available: false, enabled: false, recoveryLeft: 0 });
  });
});

describe('sign-in methods', () => {
  it('keeps the known providers and allows unlinking only while another way in stays', async () => {
    const methods = readSignInMethods({
      hasPassword: false,
      identities: [{ provider: 'google', email: 'a@b.c', createdAt: 'x' }, 'junk'],
      providers: ['google', 'github', 'apple'],
    });
    expect(methods).toEqual({
      hasPassword: false,
      identities: [{ provider: 'google', email: 'a@b.c', createdAt: 'x' }],
      providers: ['google', 'apple'],
    });
    expect(canUnlink(methods)).toBe(false);
    expect(canUnlink({ ...methods, hasPassword: true })).toBe(true);
    expect(canUnlink({ ...methods, identities: [...methods.identities, { provider: 'apple', email: '', createdAt: '' }] })).toBe(true);

    const { fetch, calls } = fakeFetch(json({ error: 'last_method' }, 400));
    const refused = await createSignInMethodsApi(client(fetch)).unlink('google').catch((e: unknown) => e);
    expect((refused as ApiError).code).toBe('last_method');
    expect(calls[0]!.init.body).toBe('{"provider":"google"}');
  });
});
