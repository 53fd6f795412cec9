// The ways into the account: the password and the linked external services.
import { PROVIDERS, type Provider } from '../data/auth';
import type { JsonObject, ServiceClient } from '../data/api';

export interface Identity {
  provider: string;
  email: string;
  createdAt: string;
}

export interface SignInMethods {
  hasPassword: boolean;
  identities: Identity[];
  /** External services the service offers and this app knows. */
  providers: Provider[];
}

export function readSignInMethods(answer: JsonObject): SignInMethods {
  const str = (x: unknown) => (typeof x === 'string' ? x : '');
  const identities = (Array.isArray(answer.identities) ? answer.identities : []).flatMap((value: unknown) => {
    if (typeof value !== 'object' || value === null) return [];
    const v = value as Record<string, unknown>;
    return typeof v.provider === 'string' ? [{ provider: v.provider, email: str(v.email), createdAt: str(v.createdAt) }] : [];
  });
  const offered = Array.isArray(answer.providers) ? answer.providers : [];
  return {
    hasPassword: answer.hasPassword === true,
    identities,
    providers: PROVIDERS.filter((p) => offered.includes(p)),
  };
}

/** Unlinking must leave a way in: a password, or another linked service. */
export function canUnlink(methods: Pick<SignInMethods, 'hasPassword' | 'identities'>): boolean {
  return methods.hasPassword || methods.identities.length > 1;
}

export const ACCOUNT_SETTINGS = '/settings/account';

export interface SignInMethodsApi {
  load(): Promise<SignInMethods>;
  unlink(provider: string): Promise<void>;
  deleteAccount(): Promise<void>;
}

export function createSignInMethodsApi(client: ServiceClient): SignInMethodsApi {
  return {
    async load() {
      return readSignInMethods(await client.get('/auth/identities'));
    },
    async unlink(provider) {
      await client.post('/auth/oauth-unlink', { provider });
    },
    async deleteAccount() {
      await client.post('/api/account/delete', { confirm: 'DELETE' });
    },
  };
}
