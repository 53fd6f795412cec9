// Two-factor sign-in: its state, setup, turning it on and off, and recovery codes. The rules
// the screen applies to what the user typed live here too, so they are tested without React.
import { ApiError, type JsonObject, type ServiceClient } from '../data/api';

export interface TwoFactorStatus {
  available: boolean;
  enabled: boolean;
  recoveryLeft: number;
}

export const UNAVAILABLE: TwoFactorStatus = { available: false, enabled: false, recoveryLeft: 0 };

export interface TwoFactorSetup {
  secret: string;
  qr: { size: number; path: string } | null;
}

/** What proves the user may change the second factor: a code, or else the password. */
export type Proof = { code: string } | { password: string };

// Six digits with blanks among them (an authenticator shows "123 456"), or a recovery code.
const TOTP_INPUT = /^[\d\s]{6,7}$/;
const RECOVERY_INPUT = /^[a-z2-9]{5}-?[a-z2-9]{5}$/i;

export function proofOf(input: string): Proof {
  const trimmed = input.trim();
  if (TOTP_INPUT.test(trimmed)) return { code: trimmed };
  if (RECOVERY_INPUT.test(trimmed)) return { code: trimmed };
  // Anything else is a password, sent exactly as typed: blanks may belong to it.
  return { password: input };
}

/** The secret as people copy it by eye: groups of 4 characters. */
export function secretGroups(secret: string): string[] {
  return secret.replace(/\s/g, '').match(/.{1,4}/g) ?? [];
}

export const RECOVERY_FILE_NAME = 'fernquill-recovery-codes.txt';

export function recoveryFileText(head: string, codes: readonly string[]): string {
  return `${head}\n\n${codes.join('\n')}\n`;
}

function readCodes(answer: JsonObject): string[] {
  return Array.isArray(answer.codes) ? answer.codes.filter((c): c is string => typeof c === 'string') : [];
}

function readQr(value: unknown): TwoFactorSetup['qr'] {
  if (typeof value !== 'object' || value === null) return null;
  const { size, path } = value as Record<string, unknown>;
  // Only path commands and numbers reach the SVG; the service's answer is not markup.
  if (typeof size !== 'number' || !(size > 0) || typeof path !== 'string' || !/^[MmHhVvLlZz\d\s.,-]*$/.test(path)) return null;
  return { size, path };
}

export interface TwoFactorApi {
  status(): Promise<TwoFactorStatus>;
  /** Raises ApiError "password_required" when the service wants the password first. */
  setup(password?: string): Promise<TwoFactorSetup>;
  /** Returns the recovery codes, shown once. */
  enable(code: string): Promise<string[]>;
  disable(proof: Proof): Promise<void>;
  newCodes(proof: Proof): Promise<string[]>;
}

export function createTwoFactorApi(client: ServiceClient): TwoFactorApi {
  return {
    async status() {
      try {
        const a = await client.get('/auth/totp');
        return {
          available: a.available === true,
          enabled: a.enabled === true,
          recoveryLeft: typeof a.recoveryLeft === 'number' ? a.recoveryLeft : 0,
        };
      } catch {
        return UNAVAILABLE;
      }
    },
    async setup(password) {
      const a = await client.post('/auth/totp-setup', password === undefined ? {} : { password });
      if (typeof a.secret !== 'string' || a.secret === '') throw new ApiError(502, 'error', '', a);
      return { secret: a.secret, qr: readQr(a.qr) };
    },
    async enable(code) {
      return readCodes(await client.post('/auth/totp-enable', { code: code.trim() }));
    },
    async disable(proof) {
      await client.post('/auth/totp-disable', proof);
    },
    async newCodes(proof) {
      return readCodes(await client.post('/auth/totp-codes', proof));
    },
  };
}
