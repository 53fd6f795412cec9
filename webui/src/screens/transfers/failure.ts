// The text of a failed import or export step: the service's or the app's own message, never
// a stray exception's.
import { t } from '../../i18n/texts';
import { TransferProblem } from '../../transfers/problem';
import { failureText } from '../auth/AuthForms';

export function transferFailure(error: unknown): string {
  if (error instanceof TransferProblem) return error.message;
  // The upload's own request fails with these when the connection drops or stalls.
  if (error instanceof DOMException && (error.name === 'NetworkError' || error.name === 'TimeoutError')) return t('error.network');
  return failureText(error);
}
