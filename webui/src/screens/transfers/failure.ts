// The text of a failed import or export step: the service's or the app's own message, never
// a stray exception's.
import { TransferProblem } from '../../transfers/problem';
import { failureText } from '../auth/AuthForms';

export function transferFailure(error: unknown): string {
  return error instanceof TransferProblem ? error.message : failureText(error);
}
