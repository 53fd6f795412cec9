import type { en } from './en';

// Russian needs all four plural categories that Intl.PluralRules('ru') yields.
type RussianEntry<E> = E extends string
  ? string
  : { one: string; few: string; many: string; other: string };

export type RussianDictionary = { readonly [K in keyof typeof en]: RussianEntry<(typeof en)[K]> };

export const ru: RussianDictionary = {
  'start.tagline': 'Ваши заметки на этом компьютере.',

  'error.network': 'Нет соединения с сервером',
  'error.generic': 'Что-то пошло не так. Попробуйте ещё раз.',

  'sync.refused': {
    one: 'Сервер отклонил # изменение',
    few: 'Сервер отклонил # изменения',
    many: 'Сервер отклонил # изменений',
    other: 'Сервер отклонил # изменения',
  },

  'notebook.defaultName': 'Входящие',
  'note.untitled': 'Без названия',
  'note.copyTitle': '{title} (копия)',

  'validation.nameEmpty': 'Название не может быть пустым',
  'validation.tooLong': {
    one: 'Не длиннее # символа',
    few: 'Не длиннее # символов',
    many: 'Не длиннее # символов',
    other: 'Не длиннее # символа',
  },
  'validation.notebookExists': 'Блокнот с таким названием уже есть',
  'validation.notebookNotFound': 'Блокнот не найден',
  'validation.notebookForeign': 'Заметку нельзя перенести в чужой блокнот',
  'validation.notebookNotOwn': 'Блокнотом по умолчанию может быть только ваш собственный блокнот',
  'validation.noNotebookYet': 'Для заметки ещё нет блокнота — дождитесь окончания синхронизации',
  'validation.defaultNotebookDelete':
    'Блокнот по умолчанию нельзя удалить. Сначала выберите другой блокнот по умолчанию.',
  'validation.noDefaultNotebook': 'Нет блокнота по умолчанию',
  'validation.noteNotFound': 'Заметка не найдена',
  'validation.onlyTrashed': 'Навсегда удалить можно только заметки из корзины',
  'validation.tagComma': 'Название метки не может содержать запятую',
  'validation.tagExists': 'Такая метка уже есть',
  'validation.tagNested': 'Метку нельзя вложить саму в себя',
  'validation.queryTooLong': 'Поисковый запрос ограничен 1024 символами',
  'validation.searchExists': 'Поиск с таким названием уже сохранён',
};
