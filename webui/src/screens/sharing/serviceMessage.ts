import { ApiError, NetworkError } from '../../data/api';
import { ValidationError } from '../../data/errors';

/** The text of a failed call: the service's own message where there is one. */
export function serviceMessage(error: unknown, generic: string): string {
  if (error instanceof ApiError || error instanceof NetworkError || error instanceof ValidationError)
    return error.message || generic;
  return generic;
}
