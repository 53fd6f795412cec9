import { afterEach, describe, expect, it, vi } from 'vitest';
import { languageCookie, resolveLanguage } from './language';
import { translate } from './texts';

describe('texts', () => {
  it.each([
    ['en', 1, 'The server refused 1 change'],
    ['en', 2, 'The server refused 2 changes'],
    ['ru', 1, 'Сервер отклонил 1 изменение'],
    ['ru', 3, 'Сервер отклонил 3 изменения'],
    ['ru', 5, 'Сервер отклонил 5 изменений'],
    ['ru', 21, 'Сервер отклонил 21 изменение'],
    ['ru', 1.5, 'Сервер отклонил 1,5 изменения'],
  ] as const)('plural in %s for %d', (lang, n, expected) => {
    expect(translate(lang, 'sync.refused', { n })).toBe(expected);
  });

  it('fills named values and formats numbers for the language', () => {
    expect(translate('ru', 'note.copyTitle', { title: 'План' })).toBe('План (копия)');
    expect(translate('en', 'validation.tooLong', { n: 1024 })).toBe('No longer than 1,024 characters');
    expect(translate('en', 'note.copyTitle')).toBe('{title} (copy)');
  });
});

describe('interface language', () => {
  it.each([
    ['auto', ['de-DE', 'ru-RU', 'en-US'], 'ru'],
    ['auto', ['EN_gb', 'ru'], 'en'],
    ['auto', ['de', 'fr'], 'en'],
    ['auto', [], 'en'],
    ['ru', ['en-US'], 'ru'],
    ['en', ['ru'], 'en'],
  ] as const)('%s with %j is %s', (choice, platform, expected) => {
    expect(resolveLanguage(choice, platform)).toBe(expected);
  });

  describe('stored choice', () => {
    afterEach(() => {
      vi.unstubAllGlobals();
      vi.resetModules();
    });

    function browser(stored: string | null, languages: string[]) {
      const storage = new Map<string, string>(stored === null ? [] : [['notes:language', stored]]);
      const cookies: string[] = [];
      vi.stubGlobal('localStorage', {
        getItem: (k: string) => storage.get(k) ?? null,
        setItem: (k: string, v: string) => storage.set(k, v),
      });
      vi.stubGlobal('navigator', { languages, language: languages[0] });
      vi.stubGlobal('document', {
        documentElement: { lang: '' },
        set cookie(v: string) {
          cookies.push(v);
        },
      });
      return { storage, cookies };
    }

    it('applies the stored choice at start and mirrors it in the cookie', async () => {
      const { cookies } = browser('ru', ['en-US']);
      const language = await import('./language');
      expect(language.applyStoredLanguage()).toBe('ru');
      expect(cookies).toEqual(['fq_lang=ru; path=/; max-age=31536000; SameSite=Lax']);
    });

    it('stores a new choice, tells listeners and follows the platform for "auto"', async () => {
      const { storage, cookies } = browser(null, ['ru-RU']);
      const language = await import('./language');
      const texts = await import('./texts');
      expect(language.getLanguage()).toBe('ru');
      const listener = vi.fn();
      language.subscribeLanguage(listener);

      language.setLanguageChoice('en');
      expect(listener).toHaveBeenCalledOnce();
      expect(storage.get('notes:language')).toBe('en');
      expect(cookies.at(-1)).toBe(languageCookie('en'));
      expect(texts.t('auth.signIn')).toBe('Sign in');

      language.setLanguageChoice('en');
      expect(listener).toHaveBeenCalledOnce();
    });

    it('finds the signed-in texts once their chunk has loaded, and shows a key before', async () => {
      browser('ru', []);
      const texts = await import('./texts');
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      expect(texts.t('notebook.defaultName')).toBe('notebook.defaultName');
      expect(error).toHaveBeenCalledOnce();
      await import('./app');
      expect(texts.t('notebook.defaultName')).toBe('Входящие');
      expect(texts.t('keyring.retry')).toBe('Попробовать снова');
      error.mockRestore();
    });
  });
});
