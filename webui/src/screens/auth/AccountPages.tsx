// Sign-up, the password reset request, and the new-password page a reset mail leads to.
import { useState, type FormEvent } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import {
  checkEmail,
  checkNewPassword,
  checkSignUp,
  safeNext,
  type AuthApi,
  type FormErrors,
} from '../../data/auth';
import { useText } from '../../i18n/useText';
import {
  AuthLayout,
  EmailField,
  enterApp,
  failureText,
  Field,
  FormMessage,
  PasswordField,
  SubmitButton,
} from './AuthForms';

export function SignUpPage({ auth }: { auth: AuthApi }) {
  const t = useText();
  const location = useLocation();
  const queryNext = new URLSearchParams(location.search).get('next');
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [errors, setErrors] = useState<FormErrors>({});
  const [message, setMessage] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent): Promise<void> {
    event.preventDefault();
    const found = checkSignUp(email, password, name);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setBusy(true);
    setMessage(null);
    try {
      const outcome = await auth.signUp(email, password, name);
      if (outcome === 'signed_in') {
        enterApp(safeNext(queryNext));
        return;
      }
      setSentTo(email.trim());
    } catch (error) {
      setMessage(failureText(error));
    }
    setBusy(false);
  }

  if (sentTo !== null) {
    return (
      <AuthLayout title={t('auth.signUpTitle')}>
        <p role="status">{t('auth.confirmSent', { email: sentTo })}</p>
        <Link to="/login">{t('auth.backToSignIn')}</Link>
      </AuthLayout>
    );
  }

  return (
    <AuthLayout title={t('auth.signUpTitle')}>
      <form className="auth-form" onSubmit={(e) => void submit(e)} noValidate>
        <FormMessage kind="error" text={message} />
        <Field label={t('auth.name')} value={name} onChange={setName} error={errors.name} autoComplete="name" autoFocus />
        <EmailField value={email} onChange={setEmail} error={errors.email} />
        <PasswordField
          label={t('auth.password')}
          value={password}
          onChange={setPassword}
          error={errors.password}
          autoComplete="new-password"
        />
        <SubmitButton busy={busy} label={t('auth.signUpAction')} />
      </form>
      <nav className="auth-links">
        <Link to={queryNext === null ? '/login' : `/login?next=${encodeURIComponent(queryNext)}`}>
          {t('auth.haveAccount')}
        </Link>
      </nav>
    </AuthLayout>
  );
}

export function ResetPage({ auth }: { auth: AuthApi }) {
  const t = useText();
  const [email, setEmail] = useState('');
  const [errors, setErrors] = useState<FormErrors>({});
  const [message, setMessage] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent): Promise<void> {
    event.preventDefault();
    const found = checkEmail(email);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setBusy(true);
    setMessage(null);
    try {
      await auth.requestReset(email);
      setSent(true);
    } catch (error) {
      setMessage(failureText(error));
    }
    setBusy(false);
  }

  return (
    <AuthLayout title={t('auth.resetTitle')}>
      {sent ? (
        <p role="status">{t('auth.resetSent')}</p>
      ) : (
        <form className="auth-form" onSubmit={(e) => void submit(e)} noValidate>
          <FormMessage kind="error" text={message} />
          <EmailField
            value={email}
            onChange={setEmail}
            error={errors.email}
            autoFocus
          />
          <SubmitButton busy={busy} label={t('auth.resetAction')} />
        </form>
      )}
      <nav className="auth-links">
        <Link to="/login">{t('auth.backToSignIn')}</Link>
      </nav>
    </AuthLayout>
  );
}

export function NewPasswordPage({ auth }: { auth: AuthApi }) {
  const t = useText();
  const navigate = useNavigate();
  const [password, setPassword] = useState('');
  const [errors, setErrors] = useState<FormErrors>({});
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent): Promise<void> {
    event.preventDefault();
    const found = checkNewPassword(password);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setBusy(true);
    setMessage(null);
    try {
      await auth.updatePassword(password);
      navigate('/home', { replace: true });
    } catch (error) {
      setMessage(failureText(error));
      setBusy(false);
    }
  }

  return (
    <AuthLayout title={t('auth.newPasswordTitle')}>
      <form className="auth-form" onSubmit={(e) => void submit(e)} noValidate>
        <FormMessage kind="error" text={message} />
        <PasswordField
          label={t('auth.newPassword')}
          value={password}
          onChange={setPassword}
          error={errors.password}
          autoComplete="new-password"
          autoFocus
        />
        <SubmitButton busy={busy} label={t('auth.newPasswordAction')} />
      </form>
    </AuthLayout>
  );
}
