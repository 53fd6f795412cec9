import { useText } from '../i18n/useText';

export function StartPage() {
  const t = useText();
  return (
    <main className="start">
      <img src="/brand/leaf.svg" alt="" />
      <h1>Fernquill</h1>
      <p>{t('start.tagline')}</p>
    </main>
  );
}
