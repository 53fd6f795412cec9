// The sidebar's search field: opens the search window, as Mod+K does anywhere (the frame owns
// both, and the window's code loads on its first opening).
import { shortcutText } from '../frame/shortcutText';
import { useText } from '../../i18n/useText';

export function SearchField({ onOpen }: { onOpen(): void }) {
  const t = useText();
  return (
    <button type="button" className="search-field" aria-haspopup="dialog" onClick={onOpen}>
      <span>{t('search.field')}</span>
      <kbd aria-hidden="true">{shortcutText('Mod-K')}</kbd>
    </button>
  );
}
