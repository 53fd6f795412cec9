// English texts: the reference dictionary. Every key here must exist in ru.ts (the type
// there enforces it). A plain string is one text; an object holds plural forms by
// Intl.PluralRules category, with "#" standing for the formatted count.
export const en = {
  'start.tagline': 'Your notes, on this computer.',

  'error.network': 'No connection to the server',
  'error.generic': 'Something went wrong. Please try again.',

  'sync.refused': { one: 'The server refused # change', other: 'The server refused # changes' },

  'notebook.defaultName': 'Inbox',
  'note.untitled': 'Untitled',
  'note.copyTitle': '{title} (copy)',

  'validation.nameEmpty': 'The name cannot be empty',
  'validation.tooLong': { one: 'No longer than # character', other: 'No longer than # characters' },
  'validation.notebookExists': 'A notebook with this name already exists',
  'validation.notebookNotFound': 'Notebook not found',
  'validation.notebookForeign': "A note cannot be moved into someone else's notebook",
  'validation.notebookNotOwn': 'Only your own notebook can be the default',
  'validation.noNotebookYet': 'No notebook for the note yet — wait for the sync to finish',
  'validation.defaultNotebookDelete':
    'The default notebook cannot be deleted. Choose another default first.',
  'validation.noDefaultNotebook': 'There is no default notebook',
  'validation.noteNotFound': 'Note not found',
  'validation.onlyTrashed': 'Only notes in the trash can be deleted forever',
  'validation.tagComma': 'A tag name cannot contain a comma',
  'validation.tagExists': 'This tag already exists',
  'validation.tagNested': 'A tag cannot be nested in itself',
  'validation.queryTooLong': 'The search query is limited to 1024 characters',
  'validation.searchExists': 'A search with this name is already saved',
} as const;
