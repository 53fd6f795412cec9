// The keyboard help (Mod+/): every shortcut, by where it works.
import { SHORTCUT_HELP } from '../../frame/keys';
import { useText } from '../../i18n/useText';
import { Dialog } from './Dialog';
import { shortcutText } from './shortcutText';

export function KeyboardHelp({ onClose }: { onClose(): void }) {
  const t = useText();
  return (
    <Dialog title={t('frame.keys.title')} onClose={onClose} className="keys-dialog">
      {SHORTCUT_HELP.map((group) => (
        <section key={group.title} aria-labelledby={`keys-${group.title}`}>
          <h3 id={`keys-${group.title}`}>{t(group.title)}</h3>
          <dl className="keys-list">
            {group.entries.map((entry) => (
              <div key={entry.label + entry.keys.join()}>
                <dt>{t(entry.label)}</dt>
                <dd>
                  {entry.keys.map((key, i) => (
                    <span key={key}>
                      {i > 0 && <span className="muted"> {t('frame.keys.or')} </span>}
                      <kbd>{key.length === 1 || key === 'Delete' ? key : shortcutText(key)}</kbd>
                    </span>
                  ))}
                </dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
    </Dialog>
  );
}
