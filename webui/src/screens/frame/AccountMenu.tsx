// The account menu at the top of the sidebar: who is signed in, Settings, the keyboard help,
// the theme and signing out.
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { themeChoiceOf, type ThemeChoice } from '../../frame/theme';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { useFrame } from './frameContext';
import { shortcutText } from './shortcutText';
import { useFailure } from './useFailure';

const THEMES: readonly ThemeChoice[] = ['system', 'light', 'dark'];

export function AccountMenu() {
  const t = useText();
  const app = useApp();
  const frame = useFrame();
  const navigate = useNavigate();
  const fail = useFailure();
  const { profile, preferences } = useSnapshot(app.store);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const name = profile.displayName || app.user.name || app.user.email;
  const initial = [...name][0]?.toUpperCase() ?? '?';
  const theme = themeChoiceOf(preferences.theme);

  useEffect(() => {
    if (!open) return;
    const element = box.current;
    const items = () => [...(element?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? [])];
    items()[0]?.focus();
    const onDown = (e: MouseEvent) => {
      if (!element?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        setOpen(false);
        button.current?.focus();
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const list = items();
        const at = list.indexOf(document.activeElement as HTMLElement);
        list[(at + (e.key === 'ArrowDown' ? 1 : -1) + list.length) % list.length]?.focus();
      }
    };
    document.addEventListener('mousedown', onDown);
    element?.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      element?.removeEventListener('keydown', onKey);
    };
  }, [open]);

  async function signOut(): Promise<void> {
    setBusy(true);
    const refusal = await app.signOut();
    setBusy(false);
    if (refusal !== null) {
      setOpen(false);
      app.toast(refusal);
    }
  }

  const choose = (run: () => void) => () => {
    setOpen(false);
    run();
  };

  return (
    <div className="account" ref={box}>
      <button ref={button} type="button" className="account-button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        <span className="avatar" aria-hidden="true">
          {initial}
        </span>
        <span className="account-name">{name}</span>
      </button>
      {open && (
        <div className="menu account-menu" role="menu" aria-label={t('frame.account')}>
          <p className="menu-note">{app.user.email}</p>
          <button type="button" role="menuitem" onClick={choose(() => navigate('/settings/general'))}>
            {t('frame.settings')}
          </button>
          <button type="button" role="menuitem" onClick={choose(frame.keyboardHelp)}>
            <span>{t('sidebar.keyboard')}</span>
            <kbd>{shortcutText('Mod-/')}</kbd>
          </button>
          <div role="group" aria-labelledby="theme-group" className="menu-group">
            <p id="theme-group" className="menu-note">
              {t('sidebar.theme')}
            </p>
            {THEMES.map((choice) => (
              <button
                key={choice}
                type="button"
                role="menuitemradio"
                aria-checked={theme === choice}
                onClick={() => void app.store.setPreference('theme', choice).catch(fail)}
              >
                <span aria-hidden="true" className="menu-check">
                  {theme === choice ? '✓' : ''}
                </span>
                <span>{t(`settings.theme.${choice}`)}</span>
              </button>
            ))}
          </div>
          <button type="button" role="menuitem" disabled={busy} onClick={() => void signOut()}>
            {busy ? t('signOut.working') : t('signOut.action')}
          </button>
        </div>
      )}
    </div>
  );
}
