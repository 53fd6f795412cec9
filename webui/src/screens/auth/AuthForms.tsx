// Building blocks of the signed-out screens: the page layout and a labelled field whose error
// is tied to it for assistive technology.
import { useId, type ReactNode } from 'react';
import { ApiError, NetworkError } from '../../data/api';
import { t } from '../../i18n/texts';

export function AuthLayout({ title, children }: { title: string; children: ReactNode }) {
  return (
    <main className="auth">
      <div className="auth-card">
        <img className="auth-logo" src="/brand/leaf.svg" alt="" width={40} height={40} />
        <h1>{title}</h1>
        {children}
      </div>
    </main>
  );
}

interface FieldProps {
  label: string;
  type?: string;
  value: string;
  onChange(value: string): void;
  error?: string | undefined;
  autoComplete?: string;
  autoFocus?: boolean;
  hint?: string;
  inputMode?: 'text' | 'numeric' | 'email';
}

/** The e-mail field of the signed-out forms. */
export function EmailField(props: Omit<FieldProps, 'label' | 'type' | 'autoComplete' | 'inputMode'>) {
  return <Field {...props} label={t('auth.email')} type="email" autoComplete="email" />;
}

/** A password field: the browser offers a saved one or a new one by `autoComplete`. */
export function PasswordField(
  props: Omit<FieldProps, 'type' | 'autoComplete' | 'inputMode'> & { autoComplete: 'current-password' | 'new-password' },
) {
  return <Field {...props} type="password" />;
}

/** The main button of a signed-out form: says it is working while the request runs. */
export function SubmitButton({ busy, label }: { busy: boolean; label: string }) {
  return (
    <button type="submit" className="primary" disabled={busy}>
      {busy ? t('auth.working') : label}
    </button>
  );
}

export function Field(props: FieldProps) {
  const id = useId();
  const described = [props.hint ? `${id}-hint` : '', props.error ? `${id}-error` : '']
    .filter(Boolean)
    .join(' ');
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <input
        id={id}
        type={props.type ?? 'text'}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
        autoComplete={props.autoComplete}
        autoFocus={props.autoFocus}
        inputMode={props.inputMode}
        aria-invalid={props.error ? true : undefined}
        aria-describedby={described || undefined}
      />
      {props.hint && (
        <p className="field-hint" id={`${id}-hint`}>
          {props.hint}
        </p>
      )}
      {props.error && (
        <p className="field-error" id={`${id}-error`}>
          {props.error}
        </p>
      )}
    </div>
  );
}

export function FormMessage({ kind, text }: { kind: 'error' | 'info'; text: string | null }) {
  if (!text) return null;
  return (
    <p className={`form-message form-message-${kind}`} role={kind === 'error' ? 'alert' : 'status'}>
      {text}
    </p>
  );
}

/** The text a failed call shows: the service's message as it is, or the network text. */
export function failureText(error: unknown): string {
  if (error instanceof ApiError || error instanceof NetworkError) return error.message;
  return t('api.failed');
}

/** Leaves for the application with a full page load, so that it starts with the new session. */
export function enterApp(target: string): void {
  window.location.assign(target);
}
