// Turns a failed write into the toast a user reads: the rule's own message, else the generic one.
import { useCallback } from 'react';
import { ValidationError } from '../../data/errors';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';

export function failureMessage(error: unknown, generic: string): string {
  return error instanceof ValidationError ? error.message : generic;
}

export function useFailure(): (error: unknown) => void {
  const { toast } = useApp();
  const t = useText();
  return useCallback((error: unknown) => toast(failureMessage(error, t('error.generic'))), [toast, t]);
}
