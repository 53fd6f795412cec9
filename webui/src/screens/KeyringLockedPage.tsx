// Shown when the saved sign-in is in a system keyring the user did not unlock at start: ask the
// keyring again, or go on to the sign-in page without it.
import { useState } from 'react';
import { askKeyring } from '../shell/keyring';
import { useText } from '../i18n/useText';
import { AuthLayout } from './auth/AuthForms';

type Step = 'asking' | 'idle' | 'still-locked';

/** `go` loads a page anew, so the next start sees what the keyring gave. */
export function KeyringLockedPage({ go = (url: string) => window.location.assign(url) }: { go?: (url: string) => void }) {
  const t = useText();
  const [step, setStep] = useState<Step>('idle');
  const busy = step === 'asking';

  async function retry(): Promise<void> {
    setStep('asking');
    if ((await askKeyring('unlock')) === 'ready') go('/');
    else setStep('still-locked');
  }

  async function signIn(): Promise<void> {
    setStep('asking');
    await askKeyring('skip');
    go('/login');
  }

  return (
    <AuthLayout title={t('keyring.title')}>
      <p>{t('keyring.text')}</p>
      <p className="muted auth-status" role="status" aria-live="polite">
        {step === 'asking' ? t('keyring.waiting') : step === 'still-locked' ? t('keyring.stillLocked') : ''}
      </p>
      <div className="auth-actions">
        <button type="button" className="primary" disabled={busy} onClick={() => void retry()} autoFocus>
          {t('keyring.retry')}
        </button>
        <button type="button" disabled={busy} onClick={() => void signIn()}>
          {t('keyring.signIn')}
        </button>
      </div>
    </AuthLayout>
  );
}
