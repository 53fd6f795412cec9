import { t, type TextKey, type TextParams } from '../i18n/texts';

/** The input a failed rule names, so that screens can show the message beside it. */
export type ValidationField =
  | 'name'
  | 'stack'
  | 'tag'
  | 'title'
  | 'query'
  | 'fileName'
  | 'note'
  | 'notebook';

/** A data rule that failed. The message is taken in the interface language at raise time. */
export class ValidationError extends Error {
  readonly field: ValidationField;

  constructor(field: ValidationField, message: string) {
    super(message);
    this.name = 'ValidationError';
    this.field = field;
  }

  static of(field: ValidationField, key: TextKey, params?: TextParams): ValidationError {
    return new ValidationError(field, t(key, params));
  }
}
