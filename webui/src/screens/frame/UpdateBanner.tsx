// The banner at the top of the window when an update is available, downloading or installing.
import { useState } from 'react';
import { bannerText, bannerView, readDismissed, storeDismissed } from '../../shell/update';
import { useLanguage, useText } from '../../i18n/useText';
import { updates, useUpdateStatus } from './useUpdates';

const storage = () => (typeof localStorage === 'undefined' ? null : localStorage);

export function UpdateBanner() {
  const t = useText();
  const lang = useLanguage();
  const status = useUpdateStatus();
  const [dismissed, setDismissed] = useState(() => readDismissed(storage()));
  const view = bannerView(status, dismissed);
  if (!view) return null;
  return (
    <div className="update-banner" role="region" aria-label={t('frame.update.region')}>
      <p role="status">{bannerText(view, lang)}</p>
      {view.kind === 'downloading' && (
        <progress max={100} value={view.percent ?? undefined} aria-label={t('frame.update.downloading')} />
      )}
      {view.kind === 'available' && (
        <div className="banner-actions">
          <button type="button" className="primary" onClick={() => void updates.install()}>
            {t('frame.update.install')}
          </button>
          <button
            type="button"
            onClick={() => {
              storeDismissed(storage(), view.version);
              setDismissed(view.version);
            }}
          >
            {t('frame.update.later')}
          </button>
        </div>
      )}
    </div>
  );
}
