// Settings → Account: sign-in methods, security, sessions and deleting the account.
import { useMemo, useState } from 'react';
import { createSignInMethodsApi } from '../../account/signInMethods';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { failureText } from '../auth/AuthForms';
import { ConfirmDialog } from '../frame/Dialog';
import { SignInMethodsSection } from './SignInMethodsSection';
import { TwoFactorSection } from './TwoFactorSection';

export function AccountTab() {
  return (
    <>
      <SignInMethodsSection />
      <TwoFactorSection />
      <SessionsSection />
      <DeleteAccountSection />
    </>
  );
}

function SessionsSection() {
  const t = useText();
  const { signOut } = useApp();
  const [busy, setBusy] = useState(false);
  const [refused, setRefused] = useState<string | null>(null);

  async function signOutEverywhere(): Promise<void> {
    setBusy(true);
    setRefused(null);
    // Unsent changes keep this device signed in (the answer says how many); otherwise the page leaves.
    const refusal = await signOut({ everywhere: true });
    setRefused(refusal);
    setBusy(false);
  }

  return (
    <section aria-labelledby="sessions-heading" className="settings-section">
      <h2 id="sessions-heading">{t('account.sessions')}</h2>
      <p className="muted">{t('account.sessionsNote')}</p>
      {refused && <p role="alert" className="form-error">{refused}</p>}
      <button type="button" disabled={busy} onClick={() => void signOutEverywhere()}>
        {busy ? t('signOut.working') : t('account.signOutAll')}
      </button>
    </section>
  );
}

function DeleteAccountSection() {
  const t = useText();
  const { account, signOut } = useApp();
  const api = useMemo(() => createSignInMethodsApi(account), [account]);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function remove(): Promise<void> {
    setBusy(true);
    setError(null);
    try {
      // Nothing of this account is left to send changes to: they are discarded with the replica.
      await signOut({ discard: true, reason: 'deleted', before: () => api.deleteAccount() });
    } catch (e) {
      setBusy(false);
      setError(failureText(e));
    }
  }

  return (
    <section aria-labelledby="delete-heading" className="settings-section">
      <h2 id="delete-heading">{t('account.delete')}</h2>
      <p className="muted">{t('account.deleteNote')}</p>
      {error && <p role="alert" className="form-error">{error}</p>}
      <button type="button" className="danger" disabled={busy} onClick={() => setConfirming(true)}>
        {t('account.deleteAction')}
      </button>
      {confirming && (
        <ConfirmDialog
          title={t('account.deleteTitle')}
          text={t('account.deleteNote')}
          confirm={t('account.deleteConfirm')}
          onConfirm={() => void remove()}
          onClose={() => setConfirming(false)}
        />
      )}
    </section>
  );
}
