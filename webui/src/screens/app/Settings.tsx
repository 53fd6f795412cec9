// Settings; for now the device list of the account.
import { useCallback, useEffect, useState } from 'react';
import { loadDevices, removeDevice, type DeviceEntry } from '../../data/devices';
import { agoText } from '../../data/syncState';
import { useLanguage, useText } from '../../i18n/useText';
import { failureText } from '../auth/AuthForms';
import { useApp } from './context';
import { useNow } from './useNow';
import { callUpdate, updateLineKey, updatesByPackageManager, type UpdateStatus } from '../../shell/update';

export function SettingsPage() {
  const t = useText();
  return (
    <div className="settings">
      <h1>{t('frame.settings')}</h1>
      <DevicesSection />
      <UpdatesSection />
    </div>
  );
}

function DevicesSection() {
  const t = useText();
  const lang = useLanguage();
  const { account, device, toast } = useApp();
  const now = useNow();
  const [devices, setDevices] = useState<DeviceEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);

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
    <section aria-labelledby="devices-heading">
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
                <button type="button" onClick={() => void remove(d)} aria-label={`${t('devices.remove')} ${d.name}`}>
                  {t('devices.remove')}
                </button>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function UpdatesSection() {
  const t = useText();
  const [status, setStatus] = useState<UpdateStatus | null>(null);

  useEffect(() => {
    let live = true;
    void callUpdate().then((s) => {
      if (live && s) setStatus(s);
    });
    return () => {
      live = false;
    };
  }, []);

  async function check(): Promise<void> {
    setStatus((s) => (s ? { ...s, phase: 'checking' } : s));
    const answer = await callUpdate('check');
    if (answer) setStatus(answer);
  }

  if (!status) return null;
  const line = updateLineKey(status);
  return (
    <section aria-labelledby="updates-heading">
      <h2 id="updates-heading">{t('update.title')}</h2>
      <p>{t('update.version', { version: status.current })}</p>
      {line && <p className="muted">{t(line, { version: status.availableVersion ?? '' })}</p>}
      {!updatesByPackageManager(status) && (
        <button type="button" disabled={status.phase !== 'idle'} onClick={() => void check()}>
          {t('update.check')}
        </button>
      )}
    </section>
  );
}
