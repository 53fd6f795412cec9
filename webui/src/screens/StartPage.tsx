import { useText } from '../i18n/useText';

/** Shown when the local database cannot be opened; nothing else can run without it. */
export function StartFailed() {
  const t = useText();
  return (
    <main className="start">
      <img src="/brand/leaf.svg" alt="" />
      <h1>Fernquill</h1>
      <p role="alert">{t('error.generic')}</p>
    </main>
  );
}
