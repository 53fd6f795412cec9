// Settings → Account → Security: two-factor sign-in. Setup shows the QR code and the key, the
// first code turns it on and brings the recovery codes, shown this once; turning it off and new
// codes need a proof (a code or the password).
import { useCallback, useEffect, useId, useMemo, useState, type FormEvent, type ReactNode } from 'react';
import {
  createTwoFactorApi,
  proofOf,
  RECOVERY_FILE_NAME,
  recoveryFileText,
  secretGroups,
  type TwoFactorSetup,
  type TwoFactorStatus,
} from '../../account/twoFactor';
import { ApiError } from '../../data/api';
import { useText } from '../../i18n/useText';
import { saveBlob } from '../../shell/saveBlob';
import { useApp } from '../app/context';
import { failureText, Field, PasswordField } from '../auth/AuthForms';

type Step =
  | { kind: 'idle' }
  | { kind: 'password' }
  | { kind: 'setup'; setup: TwoFactorSetup }
  | { kind: 'codes'; codes: string[] }
  | { kind: 'proof'; action: 'disable' | 'codes' };

export function TwoFactorSection() {
  const t = useText();
  const { account } = useApp();
  const api = useMemo(() => createTwoFactorApi(account), [account]);
  const [status, setStatus] = useState<TwoFactorStatus | null>(null);
  const [step, setStep] = useState<Step>({ kind: 'idle' });
  const [input, setInput] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const refresh = useCallback(() => void api.status().then(setStatus), [api]);
  useEffect(refresh, [refresh]);

  function go(next: Step): void {
    setStep(next);
    setInput('');
    setError(null);
  }

  async function run(action: () => Promise<void>): Promise<void> {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  }

  const startSetup = (password?: string) =>
    run(async () => {
      try {
        go({ kind: 'setup', setup: await api.setup(password) });
      } catch (e) {
        // Not signed in recently: the service wants the password once more.
        if (e instanceof ApiError && e.code === 'password_required') return go({ kind: 'password' });
        throw e;
      }
    });

  function submitPassword(event: FormEvent): void {
    event.preventDefault();
    if (input === '') return setError(t('auth.passwordEmpty'));
    void startSetup(input);
  }

  function submitEnable(event: FormEvent): void {
    event.preventDefault();
    if (input.trim() === '') return setError(t('auth.codeEmpty'));
    void run(async () => {
      const codes = await api.enable(input);
      go({ kind: 'codes', codes });
      refresh();
    });
  }

  function submitProof(event: FormEvent, action: 'disable' | 'codes'): void {
    event.preventDefault();
    if (input.trim() === '') return setError(t('auth.codeEmpty'));
    const proof = proofOf(input);
    void run(async () => {
      if (action === 'disable') {
        await api.disable(proof);
        go({ kind: 'idle' });
      } else {
        go({ kind: 'codes', codes: await api.newCodes(proof) });
      }
      refresh();
    });
  }

  if (status === null) return <TwoFactorFrame />;
  if (!status.available) {
    return (
      <TwoFactorFrame>
        <p className="muted">{t('account.twoFactorUnavailable')}</p>
      </TwoFactorFrame>
    );
  }

  const cancel = (
    <button type="button" onClick={() => go({ kind: 'idle' })} disabled={busy}>
      {t('frame.cancel')}
    </button>
  );

  return (
    <TwoFactorFrame>
      {step.kind === 'codes' ? (
        <RecoveryCodes codes={step.codes} onDone={() => go({ kind: 'idle' })} />
      ) : (
        <p className="muted" role="status">
          {status.enabled ? t('account.twoFactorOn') : t('account.twoFactorOff')}
          {status.enabled && ` ${t('account.recoveryLeft', { n: status.recoveryLeft })}.`}
        </p>
      )}

      {step.kind === 'idle' && !status.enabled && (
        <button type="button" className="primary" disabled={busy} onClick={() => void startSetup()}>
          {t('account.setUp')}
        </button>
      )}
      {step.kind === 'idle' && status.enabled && (
        <div className="button-row">
          <button type="button" onClick={() => go({ kind: 'proof', action: 'codes' })}>
            {t('account.newCodes')}
          </button>
          <button type="button" className="danger" onClick={() => go({ kind: 'proof', action: 'disable' })}>
            {t('account.disable')}
          </button>
        </div>
      )}

      {step.kind === 'password' && (
        <form className="inline-form" onSubmit={submitPassword} noValidate>
          <p>{t('account.passwordPrompt')}</p>
          <PasswordField label={t('auth.password')} value={input} onChange={setInput} error={error ?? undefined} autoComplete="current-password" autoFocus />
          <div className="button-row">
            <button type="submit" className="primary" disabled={busy}>
              {t('account.continue')}
            </button>
            {cancel}
          </div>
        </form>
      )}

      {step.kind === 'setup' && (
        <form className="inline-form totp-setup" onSubmit={submitEnable} noValidate>
          <p>{t('account.scan')}</p>
          {step.setup.qr && (
            <svg
              className="totp-qr"
              role="img"
              aria-label={t('account.qrLabel')}
              viewBox={`0 0 ${step.setup.qr.size} ${step.setup.qr.size}`}
              width={step.setup.qr.size * 5}
              height={step.setup.qr.size * 5}
              shapeRendering="crispEdges"
            >
              <rect width="100%" height="100%" fill="#fff" />
              <path d={step.setup.qr.path} fill="#000" />
            </svg>
          )}
          <SecretKey secret={step.setup.secret} />
          <Field label={t('account.code')} value={input} onChange={setInput} error={error ?? undefined} inputMode="numeric" autoComplete="one-time-code" autoFocus />
          <div className="button-row">
            <button type="submit" className="primary" disabled={busy}>
              {t('account.enable')}
            </button>
            {cancel}
          </div>
        </form>
      )}

      {step.kind === 'proof' && (
        <form className="inline-form" onSubmit={(e) => submitProof(e, step.action)} noValidate>
          <h3>{step.action === 'disable' ? t('account.disable') : t('account.newCodes')}</h3>
          {step.action === 'codes' && <p className="muted">{t('account.newCodesNote')}</p>}
          <PasswordField label={t('account.proof')} value={input} onChange={setInput} error={error ?? undefined} autoComplete="current-password" autoFocus />
          <div className="button-row">
            <button type="submit" className={step.action === 'disable' ? 'danger' : 'primary'} disabled={busy}>
              {step.action === 'disable' ? t('account.disable') : t('account.continue')}
            </button>
            {cancel}
          </div>
        </form>
      )}

      {step.kind !== 'password' && step.kind !== 'setup' && step.kind !== 'proof' && error && (
        <p role="alert" className="form-error">
          {error}
        </p>
      )}
    </TwoFactorFrame>
  );
}

function TwoFactorFrame({ children }: { children?: ReactNode }) {
  const t = useText();
  return (
    <section aria-labelledby="security-heading" className="settings-section account-security">
      <h2 id="security-heading">{t('account.security')}</h2>
      <h3>{t('account.twoFactor')}</h3>
      {children}
    </section>
  );
}

function useCopy(): (text: string) => void {
  const t = useText();
  const { toast } = useApp();
  return (text) => {
    const done = () => toast(t('account.copied'));
    const failed = () => toast(t('account.copyFailed'));
    if (!navigator.clipboard) return failed();
    navigator.clipboard.writeText(text).then(done, failed);
  };
}

function SecretKey({ secret }: { secret: string }) {
  const t = useText();
  const copy = useCopy();
  const id = useId();
  return (
    <div className="totp-secret">
      <span id={id} className="muted small">
        {t('account.secret')}
      </span>
      <code aria-labelledby={id}>{secretGroups(secret).join(' ')}</code>
      <button type="button" onClick={() => copy(secret)} aria-label={t('account.copyKey')}>
        {t('account.copy')}
      </button>
    </div>
  );
}

function RecoveryCodes({ codes, onDone }: { codes: string[]; onDone(): void }) {
  const t = useText();
  const { user } = useApp();
  const copy = useCopy();
  const head = t('account.codesHead', { email: user.email });

  function download(): void {
    saveBlob(new Blob([recoveryFileText(head, codes)], { type: 'text/plain;charset=utf-8' }), RECOVERY_FILE_NAME);
  }

  return (
    <div className="recovery-codes">
      <p role="status">
        <strong>{t('account.codesTitle')}</strong>
      </p>
      <p>{t('account.codesNote')}</p>
      <ul aria-label={t('account.codesTitle')}>
        {codes.map((c) => (
          <li key={c}>
            <code>{c}</code>
          </li>
        ))}
      </ul>
      <div className="button-row">
        <button type="button" onClick={() => copy(codes.join('\n'))} aria-label={t('account.copyCodes')}>
          {t('account.copy')}
        </button>
        <button type="button" onClick={download}>
          {t('account.download')}
        </button>
        <button type="button" className="primary" onClick={onDone}>
          {t('account.codesDone')}
        </button>
      </div>
    </div>
  );
}
