// Below 768 px: the bar at the bottom of the window instead of the sidebar; "More" opens a
// bottom sheet with the other places.
import { useState } from 'react';
import { Link, NavLink } from 'react-router';
import { useText } from '../../i18n/useText';
import { SyncIndicator } from '../app/SyncStatus';
import { Dialog } from './Dialog';
import { useFrame } from './frameContext';
import { OfflineFilesLine } from './slots';

export function BottomBar() {
  const t = useText();
  const frame = useFrame();
  const [more, setMore] = useState(false);
  const places: [string, string][] = [
    ['/home', t('frame.home')],
    ['/calendar', t('sidebar.calendar')],
    ['/shortcuts', t('sidebar.shortcuts')],
    ['/tags', t('sidebar.tags')],
    ['/templates', t('sidebar.templates')],
    ['/shared', t('sidebar.shared')],
    ['/trash', t('sidebar.trash')],
    ['/settings/general', t('frame.settings')],
  ];
  return (
    <>
      <nav className="bottom-bar" aria-label={t('sidebar.bottomBar')}>
        <NavLink to="/create">{t('sidebar.create')}</NavLink>
        <NavLink to="/notes">{t('frame.notes')}</NavLink>
        <NavLink to="/notebooks">{t('sidebar.notebooks')}</NavLink>
        <button type="button" onClick={() => frame.search()}>
          {t('sidebar.search')}
        </button>
        <button type="button" aria-haspopup="dialog" onClick={() => setMore(true)}>
          {t('sidebar.moreMenu')}
        </button>
      </nav>
      {more && (
        <Dialog title={t('sidebar.moreMenu')} onClose={() => setMore(false)}>
          <ul className="sheet-links">
            {places.map(([to, label]) => (
              <li key={to}>
                <Link to={to} onClick={() => setMore(false)}>
                  {label}
                </Link>
              </li>
            ))}
          </ul>
          <SyncIndicator />
          <OfflineFilesLine />
        </Dialog>
      )}
    </>
  );
}
