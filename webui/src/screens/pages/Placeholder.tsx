// A page whose feature is not in this version yet, or whose subject is not on this device.
import { useText } from '../../i18n/useText';

export function Placeholder({ title, text }: { title: string; text?: string }) {
  const t = useText();
  return (
    <div className="simple-page">
      <h1>{title}</h1>
      <div className="empty">
        <p className="empty-title">{text ? text : t('frame.comingSoon')}</p>
        {!text && <p className="muted">{t('frame.comingSoonText')}</p>}
      </div>
    </div>
  );
}
