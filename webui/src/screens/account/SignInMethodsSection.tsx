// Settings → Account → Sign-in methods: the password state and the external services, with
// linking (through the system browser, back to this page) and unlinking.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useSearchParams } from 'react-router';
import { ACCOUNT_SETTINGS, canUnlink, createSignInMethodsApi, type SignInMethods } from '../../account/signInMethods';
import { ApiError } from '../../data/api';
import { loginErrorText, pkcePair, PROVIDER_NAMES, storePending, type Provider } from '../../data/auth';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { failureText } from '../auth/AuthForms';

export function SignInMethodsSection() {
  const t = useText();
  const { account, auth, toast } = useApp();
  const api = useMemo(() => createSignInMethodsApi(account), [account]);
  const [params, setParams] = useSearchParams();
  const [methods, setMethods] = useState<SignInMethods | null>(null);
  const [error, setError] = useState<string | null>(null);
  // A failed link comes back here as ?error=…; shown once, then dropped from the address.
  const [returned] = useState(() => loginErrorText(params.get('error')) ?? params.get('error'));
  const [busy, setBusy] = useState<string | null>(null);
  const [waiting, setWaiting] = useState(false);

  useEffect(() => {
    if (params.has('error')) setParams({}, { replace: true });
  }, [params, setParams]);

  const load = useCallback(() => {
    api.load().then(
      (m) => {
        setMethods(m);
        setError(null);
      },
      (e: unknown) => setError(e instanceof ApiError ? e.message : t('account.methodsFailed')),
    );
  }, [api, t]);
  useEffect(load, [load]);

  async function link(provider: Provider): Promise<void> {
    setBusy(provider);
    setError(null);
    try {
      const { verifier, challenge } = await pkcePair();
      const url = await auth.oauthStart(provider, challenge, 'link', ACCOUNT_SETTINGS);
      storePending(localStorage, { verifier, intent: 'link', next: ACCOUNT_SETTINGS });
      setWaiting(true);
      // The shell opens this address in the system browser; the page stays here.
      window.location.assign(url);
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(null);
    }
  }

  async function unlink(provider: string): Promise<void> {
    setBusy(provider);
    setError(null);
    try {
      await api.unlink(provider);
      toast(t('account.unlinked', { name: providerName(provider) }));
      load();
    } catch (e) {
      setError(e instanceof ApiError && e.code === 'last_method' ? t('account.lastMethod') : failureText(e));
    } finally {
      setBusy(null);
    }
  }

  const unlinkable = methods !== null && canUnlink(methods);
  return (
    <section aria-labelledby="methods-heading" className="settings-section account-methods">
      <h2 id="methods-heading">{t('account.methods')}</h2>
      {(error ?? returned) && <p role="alert" className="form-error">{error ?? returned}</p>}
      {waiting && <p role="status">{t('auth.continueInBrowser')}</p>}
      {methods && (
        <ul className="method-list">
          <li>
            <div>
              <p className="method-name">{t('account.password')}</p>
              <p className="muted">{methods.hasPassword ? t('account.passwordOn') : t('account.passwordOff')}</p>
            </div>
          </li>
          {methods.providers.map((provider) => {
            const linked = methods.identities.filter((i) => i.provider === provider);
            const name = PROVIDER_NAMES[provider];
            return (
              <li key={provider}>
                <div>
                  <p className="method-name">{name}</p>
                  <p className="muted">
                    {linked.length > 0 ? linked.map((i) => t('account.linkedAs', { email: i.email })).join(', ') : t('account.notLinked')}
                  </p>
                </div>
                {linked.length > 0 ? (
                  <button
                    type="button"
                    disabled={!unlinkable || busy !== null}
                    aria-label={t('account.unlinkNamed', { name })}
                    title={unlinkable ? undefined : t('account.lastMethod')}
                    onClick={() => void unlink(provider)}
                  >
                    {t('account.unlink')}
                  </button>
                ) : (
                  <button type="button" disabled={busy !== null} aria-label={t('account.linkNamed', { name })} onClick={() => void link(provider)}>
                    {t('account.link')}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {methods && !unlinkable && methods.identities.length > 0 && <p className="muted small">{t('account.lastMethod')}</p>}
    </section>
  );
}

function providerName(provider: string): string {
  return Object.hasOwn(PROVIDER_NAMES, provider) ? PROVIDER_NAMES[provider as Provider] : provider;
}
