// Sign-in: password, then the second-factor code when the service asks for it; external
// sign-in through the system browser, and the return from it (`?oauth=` / `?error=`).
import { useEffect, useState, type FormEvent } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import { ApiError } from '../../data/api';
import {
  checkCode,
  checkSignIn,
  loginErrorText,
  oauthReturn,
  pkcePair,
  PROVIDER_NAMES,
  safeNext,
  storePending,
  type AuthApi,
  type FormErrors,
  type Provider,
  type SignInResult,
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

type Step = { kind: 'password' } | { kind: 'code'; challenge: string } | { kind: 'browser' };

// The return from an external sign-in is handled once per page load, whatever React re-runs.
let returnHandled = false;

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function LoginPage({ auth }: { auth: AuthApi }) {
  const t = useText();
  const location = useLocation();
  const navigate = useNavigate();
  const query = new URLSearchParams(location.search);
  const queryNext = query.get('next');

  const [step, setStep] = useState<Step>({ kind: 'password' });
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [remember, setRemember] = useState(false);
  const [errors, setErrors] = useState<FormErrors>({});
  const [message, setMessage] = useState<string | null>(() => loginErrorText(query.get('error')));
  const [busy, setBusy] = useState(false);
  const [providers, setProviders] = useState<Provider[]>([]);

  useEffect(() => {
    let live = true;
    void auth.providers().then((list) => {
      if (live) setProviders(list);
    });
    return () => {
      live = false;
    };
  }, [auth]);

  function after(result: SignInResult, fallbackNext: string | null): void {
    if (result.kind === 'mfa_required') {
      setStep({ kind: 'code', challenge: result.challenge });
      setCode('');
      setBusy(false);
      return;
    }
    enterApp(safeNext(result.next ?? fallbackNext));
  }

  useEffect(() => {
    if (returnHandled) return;
    const storage = pageStorage();
    if (!storage) return;
    const back = oauthReturn(new URLSearchParams(location.search), storage);
    if (back.kind === 'none') return;
    returnHandled = true;
    if (back.kind === 'link-error') {
      navigate(`/settings/account?error=${encodeURIComponent(back.code)}`, { replace: true });
    } else if (back.kind === 'error') {
      setMessage(loginErrorText(back.code));
    } else if (back.kind === 'no-pending') {
      setMessage(loginErrorText('oauth'));
    } else {
      setBusy(true);
      auth.oauthExchange(back.code, back.verifier).then(
        (result) => {
          if (result.kind === 'linked') enterApp(safeNext(result.next));
          else after(result, '/');
        },
        (error: unknown) => {
          // A refused link (say, the service's account belongs to someone else) is told where
          // it was started, in the account settings.
          if (back.intent === 'link' && error instanceof ApiError) {
            navigate(`/settings/account?error=${encodeURIComponent(error.code)}`, { replace: true });
            return;
          }
          setBusy(false);
          setMessage(
            error instanceof ApiError ? (loginErrorText(error.code) ?? error.message) : failureText(error),
          );
        },
      );
    }
    // Once per load: the address it reads is the one the page was opened with.
  }, []);

  async function submitPassword(event: FormEvent): Promise<void> {
    event.preventDefault();
    const found = checkSignIn(email, password);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setBusy(true);
    setMessage(null);
    try {
      after(await auth.signIn(email, password), queryNext);
    } catch (error) {
      setBusy(false);
      setMessage(failureText(error));
    }
  }

  async function submitCode(event: FormEvent, challenge: string): Promise<void> {
    event.preventDefault();
    const found = checkCode(code);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setBusy(true);
    setMessage(null);
    try {
      after(await auth.verifyCode(challenge, code, remember), queryNext);
    } catch (error) {
      setBusy(false);
      setMessage(failureText(error));
      // The challenge is used up or too old: start again from the password.
      if (error instanceof ApiError && error.code === 'mfa_expired') {
        setStep({ kind: 'password' });
        setPassword('');
      }
    }
  }

  async function external(provider: Provider): Promise<void> {
    setBusy(true);
    setMessage(null);
    try {
      const { verifier, challenge } = await pkcePair();
      const next = queryNext === null ? undefined : safeNext(queryNext);
      const url = await auth.oauthStart(provider, challenge, 'sign-in', next);
      const storage = pageStorage();
      if (storage) storePending(storage, { verifier, intent: 'sign-in', next: next ?? null });
      setStep({ kind: 'browser' });
      setBusy(false);
      // The shell opens this address in the system browser; the page stays here.
      window.location.assign(url);
    } catch (error) {
      setBusy(false);
      setMessage(failureText(error));
    }
  }

  if (step.kind === 'browser') {
    return (
      <AuthLayout title={t('auth.signInTitle')}>
        <p className="auth-wait" role="status">
          {t('auth.continueInBrowser')}
        </p>
        <button type="button" className="link-button" onClick={() => setStep({ kind: 'password' })}>
          {t('auth.backToSignIn')}
        </button>
      </AuthLayout>
    );
  }

  if (step.kind === 'code') {
    return (
      <AuthLayout title={t('auth.signInTitle')}>
        <form className="auth-form" onSubmit={(e) => void submitCode(e, step.challenge)} noValidate>
          <FormMessage kind="error" text={message} />
          <Field
            label={t('auth.code')}
            value={code}
            onChange={setCode}
            error={errors.code}
            autoComplete="one-time-code"
            hint={t('auth.codeHint')}
            autoFocus
          />
          <label className="check">
            <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
            {t('auth.remember')}
          </label>
          <SubmitButton busy={busy} label={t('auth.verify')} />
        </form>
        <button type="button" className="link-button" onClick={() => setStep({ kind: 'password' })}>
          {t('auth.backToSignIn')}
        </button>
      </AuthLayout>
    );
  }

  const keep = queryNext === null ? '' : `?next=${encodeURIComponent(queryNext)}`;
  return (
    <AuthLayout title={t('auth.signInTitle')}>
      <form className="auth-form" onSubmit={(e) => void submitPassword(e)} noValidate>
        <FormMessage kind="error" text={message} />
        <EmailField
          value={email}
          onChange={setEmail}
          error={errors.email}
          autoFocus
        />
        <PasswordField
          label={t('auth.password')}
          value={password}
          onChange={setPassword}
          error={errors.password}
          autoComplete="current-password"
        />
        <SubmitButton busy={busy} label={t('auth.signIn')} />
      </form>
      {providers.length > 0 && (
        <div className="auth-providers">
          <p className="auth-or">{t('auth.or')}</p>
          {providers.map((p) => (
            <button key={p} type="button" disabled={busy} onClick={() => void external(p)}>
              {t('auth.continueWith', { name: PROVIDER_NAMES[p] })}
            </button>
          ))}
        </div>
      )}
      <nav className="auth-links">
        <Link to="/reset">{t('auth.forgot')}</Link>
        <Link to={`/signup${keep}`}>{t('auth.noAccount')}</Link>
      </nav>
    </AuthLayout>
  );
}
