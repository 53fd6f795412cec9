// Settings by tab (the tab is part of the address): General, Account, Devices, Import and
// export, Documents and support.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { NavLink, Navigate, useParams } from 'react-router';
import { loadDevices, removeDevice, type DeviceEntry } from '../../data/devices';
import type { JsonValue } from '../../data/records';
import { agoText } from '../../data/syncState';
import { useSnapshot } from '../../data/useSnapshot';
import { themeChoiceOf } from '../../frame/theme';
import { getLanguageChoice, isLanguageChoice, setLanguageChoice, type LanguageChoice } from '../../i18n/language';
import type { TextKey } from '../../i18n/texts';
import { useLanguage, useText } from '../../i18n/useText';
import { statusLine, updatesByPackageManager } from '../../shell/update';
import { AccountTab } from '../account/AccountTab';
import { failureText } from '../auth/AuthForms';
import { ConfirmDialog } from '../frame/Dialog';
import { updates, useUpdateStatus } from '../frame/useUpdates';
import { textStyle } from '../note/textStyle';
import { Placeholder } from '../pages/Placeholder';
import { TransfersTab } from '../transfers/TransfersTab';
import { useApp } from './context';
import { useNow } from './useNow';

const TABS = ['general', 'account', 'devices', 'transfers', 'documents'] as const;
type Tab = (typeof TABS)[number];
const TAB_TEXT: Record<Tab, TextKey> = {
  general: 'settings.tab.general',
  account: 'settings.tab.account',
  devices: 'settings.tab.devices',
  transfers: 'settings.tab.transfers',
  documents: 'settings.tab.documents',
};

/** The Account and Import and export tabs, filled when their features land. */
const ACCOUNT_TAB: (() => ReactNode) | null = AccountTab;
const TRANSFERS_TAB: (() => ReactNode) | null = () => <TransfersTab />;

export function SettingsPage() {
  const t = useText();
  const { tab } = useParams();
  if (!TABS.includes(tab as Tab)) return <Navigate to="/settings/general" replace />;
  const current = tab as Tab;
  return (
    <div className="settings">
      <h1>{t('frame.settings')}</h1>
      <nav className="tabs" aria-label={t('settings.sections')}>
        {TABS.map((id) => (
          <NavLink key={id} to={`/settings/${id}`} aria-current={id === current ? 'page' : undefined}>
            {t(TAB_TEXT[id])}
          </NavLink>
        ))}
      </nav>
      {current === 'general' && <GeneralTab />}
      {current === 'account' && (ACCOUNT_TAB ? ACCOUNT_TAB() : <Placeholder title={t('settings.tab.account')} />)}
      {current === 'devices' && <DevicesSection />}
      {current === 'transfers' && (TRANSFERS_TAB ? TRANSFERS_TAB() : <Placeholder title={t('settings.tab.transfers')} />)}
      {current === 'documents' && <DocumentsTab />}
    </div>
  );
}

function usePreference(): (key: string, value: JsonValue) => void {
  const { store, toast } = useApp();
  const t = useText();
  return (key, value) => void store.setPreference(key, value).catch(() => toast(t('settings.saveFailed')));
}

function Choice<T extends string | number>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: T;
  options: readonly { value: T; label: string }[];
  onChange(value: T): void;
}) {
  return (
    <label className="setting">
      <span>{label}</span>
      <select value={String(value)} onChange={(e) => onChange(options.find((o) => String(o.value) === e.target.value)!.value)}>
        {options.map((o) => (
          <option key={String(o.value)} value={String(o.value)}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

const FONTS = ['sans', 'serif', 'mono'] as const;
const SIZES = [
  ['small', 14],
  ['normal', 16],
  ['large', 18],
  ['xlarge', 20],
] as const;
const HOURS = [6, 7, 8, 9, 10, 11, 12];

function GeneralTab() {
  const t = useText();
  const lang = useLanguage();
  const { store, user } = useApp();
  const { preferences } = useSnapshot(store);
  const set = usePreference();
  const language: LanguageChoice = isLanguageChoice(preferences.language) ? preferences.language : getLanguageChoice();
  const hour = typeof preferences.reminderHour === 'number' ? preferences.reminderHour : 9;
  const time = (h: number) => new Intl.DateTimeFormat(lang, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(new Date(2000, 0, 1, h));
  return (
    <>
      <section aria-labelledby="general-heading" className="settings-section">
        <h2 id="general-heading">{t('settings.tab.general')}</h2>
        <Choice
          label={t('settings.language')}
          value={language}
          options={[
            { value: 'auto', label: t('settings.language.auto') },
            { value: 'en', label: t('settings.language.en') },
            { value: 'ru', label: t('settings.language.ru') },
          ]}
          onChange={(choice) => {
            // The interface switches at once; the preference carries it to the other devices.
            setLanguageChoice(choice);
            set('language', choice);
          }}
        />
        <Choice
          label={t('settings.theme')}
          value={themeChoiceOf(preferences.theme)}
          options={(['system', 'light', 'dark'] as const).map((v) => ({ value: v, label: t(`settings.theme.${v}`) }))}
          onChange={(v) => set('theme', v)}
        />
      </section>
      <section aria-labelledby="editor-heading" className="settings-section">
        <h2 id="editor-heading">{t('settings.editor')}</h2>
        <Choice
          label={t('settings.font')}
          value={FONTS.includes(preferences.editorFont as never) ? (preferences.editorFont as string) : 'sans'}
          options={FONTS.map((v) => ({ value: v, label: t(`settings.font.${v}`) }))}
          onChange={(v) => set('editorFont', v)}
        />
        <Choice
          label={t('settings.size')}
          value={SIZES.some(([k]) => k === preferences.editorSize) ? (preferences.editorSize as string) : 'normal'}
          options={SIZES.map(([v, px]) => ({ value: v, label: t('settings.size.px', { n: px }) }))}
          onChange={(v) => set('editorSize', v)}
        />
        <figure className="font-sample">
          <figcaption className="muted small">{t('settings.sampleLabel')}</figcaption>
          <p style={{ ...textStyle(preferences), fontFamily: 'var(--note-font)', fontSize: 'var(--note-size)' }}>{t('settings.sample')}</p>
        </figure>
      </section>
      <section aria-labelledby="list-heading" className="settings-section">
        <h2 id="list-heading">{t('settings.listSidebar')}</h2>
        <label className="check">
          <input type="checkbox" checked={preferences.sidebarCollapsed === true} onChange={(e) => set('sidebarCollapsed', e.target.checked)} />
          <span>{t('settings.collapse')}</span>
        </label>
        <p className="muted small">{t('settings.collapseNote')}</p>
      </section>
      <section aria-labelledby="reminders-heading" className="settings-section">
        <h2 id="reminders-heading">{t('settings.reminders')}</h2>
        <Choice label={t('settings.reminderHour')} value={hour} options={HOURS.map((h) => ({ value: h, label: time(h) }))} onChange={(h) => set('reminderHour', h)} />
        <label className="check">
          <input
            type="checkbox"
            checked={preferences.reminderEmail === true}
            aria-describedby="reminder-email-hint"
            onChange={(e) => set('reminderEmail', e.target.checked)}
          />
          <span>{t('settings.reminderEmail')}</span>
        </label>
        <p id="reminder-email-hint" className="muted small">
          {t('settings.reminderEmailHint', { email: user.email })}
        </p>
        <p className="muted small">{t('settings.remindersNote')}</p>
        <NotificationPermission />
      </section>
    </>
  );
}

type Permission = NotificationPermission | 'unsupported';
const permissionNow = (): Permission => (typeof Notification === 'undefined' ? 'unsupported' : Notification.permission);

function NotificationPermission() {
  const t = useText();
  const [permission, setPermission] = useState<Permission>(permissionNow);
  return (
    <div className="setting-line">
      <p>
        <strong>{t('settings.notifications')}</strong>
        <br />
        <span className="muted">{t(`settings.notifications.${permission}`)}</span>
      </p>
      {permission === 'default' && (
        <button type="button" onClick={() => void Notification.requestPermission().then(setPermission, () => setPermission(permissionNow()))}>
          {t('settings.notifications.allow')}
        </button>
      )}
    </div>
  );
}

function DocumentsTab() {
  const t = useText();
  return (
    <>
      <section aria-labelledby="documents-heading" className="settings-section">
        <h2 id="documents-heading">{t('settings.documents')}</h2>
        <ul className="link-list">
          <li>
            <a href="/terms" target="_blank" rel="noreferrer">
              {t('settings.terms')}
            </a>
          </li>
          <li>
            <a href="/privacy" target="_blank" rel="noreferrer">
              {t('settings.privacy')}
            </a>
          </li>
        </ul>
      </section>
      <UpdatesSection />
    </>
  );
}

function DevicesSection() {
  const t = useText();
  const lang = useLanguage();
  const { account, device, toast } = useApp();
  const now = useNow();
  const [devices, setDevices] = useState<DeviceEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<DeviceEntry | null>(null);

  const load = useCallback(() => {
    loadDevices(account, device.id).then(
      (list) => {
        setDevices(list);
        setError(null);
      },
      (e: unknown) => setError(failureText(e)),
    );
  }, [account, device]);

  useEffect(load, [load]);

  async function remove(entry: DeviceEntry): Promise<void> {
    try {
      toast(await removeDevice(account, entry));
      load();
    } catch (e) {
      toast(failureText(e));
    }
  }

  return (
    <section aria-labelledby="devices-heading" className="settings-section">
      <h2 id="devices-heading">{t('devices.title')}</h2>
      {error && <p role="alert">{error}</p>}
      <ul className="device-list">
        {(devices ?? []).map((d) => {
          const seen = Date.parse(d.lastSeenAt);
          return (
            <li key={d.id}>
              <div>
                <p className="device-name">
                  {d.name}
                  {d.isThis && <span className="badge">{t('devices.thisDevice')}</span>}
                </p>
                <p className="muted">
                  {Number.isFinite(seen) && t('devices.lastSeen', { ago: agoText(new Date(seen), now, lang) })}
                  {d.sameNameAsThis && ` · ${t('devices.sameName')}`}
                  {d.notSeenDays !== null && ` · ${t('devices.notSeen', { n: d.notSeenDays })}`}
                </p>
              </div>
              {!d.isThis && (
                <button type="button" onClick={() => setRemoving(d)} aria-label={`${t('devices.remove')} ${d.name}`}>
                  {t('devices.remove')}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {removing && (
        <ConfirmDialog
          title={t('devices.removeTitle', { name: removing.name })}
          text={t('devices.removeText')}
          confirm={t('devices.remove')}
          onConfirm={() => void remove(removing)}
          onClose={() => setRemoving(null)}
        />
      )}
    </section>
  );
}

function UpdatesSection() {
  const t = useText();
  const lang = useLanguage();
  const status = useUpdateStatus();
  const now = useNow();
  if (!status) return null;
  const line = statusLine(status, now, lang);
  return (
    <section aria-labelledby="updates-heading" className="settings-section">
      <h2 id="updates-heading">{t('update.title')}</h2>
      <p>{t('update.version', { version: status.current })}</p>
      {line && (
        <p className="muted" role="status">
          {line}
        </p>
      )}
      {!updatesByPackageManager(status) && (
        <button type="button" disabled={status.phase !== 'idle'} onClick={() => void updates.check()}>
          {t('update.check')}
        </button>
      )}
    </section>
  );
}
