export type Lang = 'en' | 'ru';

/** Russian when the first listed language is Russian; English otherwise. */
export function langOf(acceptLanguage: string | undefined): Lang {
  const first = (acceptLanguage ?? '').split(',')[0]?.trim().toLowerCase() ?? '';
  return first === 'ru' || first.startsWith('ru-') ? 'ru' : 'en';
}

/** Texts in both languages, keyed by code. */
export type Texts = Record<string, { en: string; ru: string }>;

/** The text of `code` in `lang`, when the table has one. */
export function textIn(table: Texts, code: string, lang: Lang): string | undefined {
  return Object.hasOwn(table, code) ? table[code]![lang] : undefined;
}

const MESSAGES: Texts = {
  bad_request: { en: 'The request is not valid', ru: 'Некорректный запрос' },
  bad_batch: { en: 'The batch of changes is not valid', ru: 'Некорректный пакет изменений' },
  not_found: { en: 'Not found', ru: 'Не найдено' },
  method_not_allowed: { en: 'This method is not allowed here', ru: 'Этот метод здесь не разрешён' },
  too_large: { en: 'The request is too large', ru: 'Слишком большой запрос' },
  unauthorized: { en: 'Sign in to continue', ru: 'Войдите, чтобы продолжить' },
  forbidden: { en: 'You do not have access to this', ru: 'У вас нет доступа' },
  not_implemented: {
    en: 'This feature is not available on this server yet',
    ru: 'Эта функция пока недоступна на этом сервере',
  },
  internal: { en: 'Something went wrong on the server', ru: 'На сервере что-то пошло не так' },
  invalid_email: { en: 'This address looks like it has a typo', ru: 'Похоже, в адресе опечатка' },
  weak_password: { en: 'At least 8 characters', ru: 'Не меньше 8 символов' },
  name_required: { en: 'What should we call you?', ru: 'Как к вам обращаться?' },
  email_taken: { en: 'An account with this email already exists', ru: 'Аккаунт с этим адресом уже существует' },
  invalid_credentials: { en: 'Wrong email or password', ru: 'Неверный адрес или пароль' },
  email_not_confirmed: {
    en: 'Confirm your email address first: open the link we sent you',
    ru: 'Сначала подтвердите адрес: откройте ссылку из письма',
  },
  mfa_expired: { en: 'The sign-in took too long. Start again.', ru: 'Вход занял слишком много времени. Начните заново.' },
  invalid_code: { en: 'The code is not valid', ru: 'Неверный код' },
  link: {
    en: 'The link has expired or was already used. Request a new one.',
    ru: 'Ссылка устарела или уже использована. Запросите новую.',
  },
  password_required: { en: 'Enter your password to continue', ru: 'Введите пароль, чтобы продолжить' },
  invalid_password: { en: 'Wrong password', ru: 'Неверный пароль' },
  totp_not_enabled: { en: 'Two-step sign-in is off', ru: 'Двухэтапный вход выключен' },
  totp_already_enabled: { en: 'Two-step sign-in is already on', ru: 'Двухэтапный вход уже включён' },
  totp_not_set_up: { en: 'Set up the authenticator first', ru: 'Сначала настройте приложение-аутентификатор' },
  oauth: {
    en: 'Signing in with the external service failed. Please try again.',
    ru: 'Не удалось войти через внешний сервис. Попробуйте ещё раз.',
  },
  oauth_unverified: {
    en: 'An account with this email already exists, and the service has not confirmed the address. Sign in with your password and link the service in Settings → Account.',
    ru: 'Аккаунт с этим адресом уже есть, а сервис не подтвердил адрес. Войдите по паролю и привяжите сервис в Настройках → Аккаунт.',
  },
  oauth_taken: {
    en: 'This account of the service is already linked to another Fernquill account.',
    ru: 'Этот аккаунт сервиса уже привязан к другому аккаунту Fernquill.',
  },
  unknown_provider: { en: 'This sign-in service is not offered', ru: 'Этот способ входа не поддерживается' },
  last_method: {
    en: 'This is the only way to sign in. Set a password or link another service first.',
    ru: 'Это единственный способ входа. Сначала задайте пароль или привяжите другой сервис.',
  },
  not_linked: { en: 'This service is not linked', ru: 'Этот сервис не привязан' },
  confirm_required: { en: 'Type DELETE to confirm', ru: 'Введите DELETE для подтверждения' },
  device_taken: { en: 'This device id is already in use', ru: 'Этот идентификатор устройства уже занят' },
  device_revoked: { en: 'This device was removed', ru: 'Это устройство удалено' },
  device_unknown: { en: 'Register this device first', ru: 'Сначала зарегистрируйте устройство' },
  note_limit: {
    en: 'A note with its files is limited to 200 MB',
    ru: 'Заметка вместе с файлами не может быть больше 200 МБ',
  },
  not_ready: { en: 'The file has not been uploaded yet', ru: 'Файл ещё не загружен' },
  gone: { en: 'The file was deleted', ru: 'Файл удалён' },
  size_mismatch: { en: 'The file size does not match', ru: 'Размер файла не совпадает' },
  hash_mismatch: { en: 'The file content does not match its checksum', ru: 'Содержимое файла не совпадает с контрольной суммой' },
  self_invite: { en: 'You cannot invite yourself', ru: 'Нельзя пригласить самого себя' },
  default_notebook: {
    en: 'The default notebook cannot be shared: choose another notebook as the default first',
    ru: 'Блокнот по умолчанию нельзя открыть другим: сначала сделайте основным другой блокнот',
  },
  already_shared: { en: 'This person already has access', ru: 'У этого человека уже есть доступ' },
  has_access: { en: 'You already have access to this note', ru: 'У вас уже есть доступ к этой заметке' },
  already_requested: { en: 'The request was already sent', ru: 'Запрос уже отправлен' },
  too_many_requests: { en: 'Too many requests. Try again later.', ru: 'Слишком много запросов. Попробуйте позже.' },
  message_too_long: { en: 'The message is limited to 500 characters', ru: 'Сообщение — не больше 500 символов' },
  already_resolved: { en: 'This request was already answered', ru: 'На этот запрос уже ответили' },
  upload_expired: { en: 'The upload link has expired', ru: 'Ссылка для загрузки устарела' },
  upload_failed: { en: 'The upload broke off. Try again.', ru: 'Загрузка прервалась. Попробуйте ещё раз.' },
  file_too_large: {
    en: 'The file is larger than 2 GB: split it into parts',
    ru: 'Файл больше 2 ГБ: разделите его на части',
  },
  expired: {
    en: 'The file was deleted after 7 days. Export again.',
    ru: 'Файл удалён через 7 дней. Экспортируйте ещё раз.',
  },
};

/** "in 1 minute", "через 5 минут": the wait of a lock-out, in whole minutes rounded up. */
function waitText(seconds: number, lang: Lang): string {
  const minutes = Math.max(1, Math.ceil(seconds / 60));
  if (lang === 'en') return `${minutes} ${minutes === 1 ? 'minute' : 'minutes'}`;
  const form = new Intl.PluralRules('ru').select(minutes);
  const word = form === 'one' ? 'минуту' : form === 'few' ? 'минуты' : 'минут';
  return `${minutes} ${word}`;
}

/** Texts that name a value of the error object. */
const TEMPLATES: Record<string, (extra: Record<string, unknown>, lang: Lang) => string | undefined> = {
  too_many_attempts: (extra, lang) => {
    const seconds = typeof extra.retry_after === 'number' ? extra.retry_after : 60;
    return lang === 'en'
      ? `Too many attempts. Try again in ${waitText(seconds, lang)}.`
      : `Слишком много попыток. Попробуйте снова через ${waitText(seconds, lang)}.`;
  },
};

export function message(code: string, lang: Lang, extra: Record<string, unknown> = {}): string | undefined {
  const template = Object.hasOwn(TEMPLATES, code) ? TEMPLATES[code] : undefined;
  if (template) return template(extra, lang);
  return textIn(MESSAGES, code, lang);
}
