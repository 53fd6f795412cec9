// "Move note": find a notebook by name, the current one marked, or create one with the typed
// name and move there. Arrows pick, Enter moves.
import { useMemo, useState } from 'react';
import { naturalCollator } from '../../frame/notebookTree';
import { moveChoices } from '../../frame/moveTargets';
import { useSnapshot } from '../../data/useSnapshot';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { Dialog } from '../frame/Dialog';
import { useFailure } from '../frame/useFailure';

const NOTEBOOK_WAIT_MS = 5_000;

export function MoveDialog({ noteIds, onClose }: { noteIds: readonly string[]; onClose(): void }) {
  const t = useText();
  const lang = useLanguage();
  const { store, toast, user } = useApp();
  const records = useSnapshot(store);
  const fail = useFailure();
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const notes = useMemo(() => records.notes.filter((n) => noteIds.includes(n.id)), [records.notes, noteIds]);
  const { choices, createName } = useMemo(
    () => moveChoices(notes, records.notebooks, query, naturalCollator(lang), user.id),
    [notes, records.notebooks, query, lang, user.id],
  );
  const options = [...choices.map((c) => ({ key: c.notebook.id, choice: c })), ...(createName ? [{ key: 'create', choice: null }] : [])];
  const at = Math.min(active, options.length - 1);

  async function moveTo(notebookId: string, name: string): Promise<void> {
    for (const note of notes) if (note.notebookId !== notebookId) await store.moveNote(note.id, notebookId);
    toast(t('frame.toast.moved', { name }));
    onClose();
  }
  function pick(index: number): void {
    const option = options[index];
    if (!option) return;
    if (option.choice) void moveTo(option.choice.notebook.id, option.choice.notebook.name).catch(fail);
    else if (createName)
      void store
        .createNotebook(createName)
        // The move checks its rule against the records, which hold the notebook a moment later.
        .then((id) => store.waitFor((r) => r.notebooks.find((nb) => nb.id === id), NOTEBOOK_WAIT_MS).then(() => moveTo(id, createName)))
        .catch(fail);
  }

  const title = notes.length > 1 ? t('frame.move.titleMany', { n: notes.length }) : t('frame.move.title');
  return (
    <Dialog title={title} onClose={onClose} className="move-dialog">
      <input
        autoFocus
        className="dialog-search"
        aria-label={t('frame.move.find')}
        placeholder={t('frame.move.find')}
        value={query}
        role="combobox"
        aria-expanded="true"
        aria-controls="move-options"
        aria-activedescendant={options[at] ? `move-${options[at].key}` : undefined}
        onChange={(e) => {
          setQuery(e.target.value);
          setActive(0);
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            setActive(Math.max(0, Math.min(options.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1))));
          } else if (e.key === 'Enter') {
            e.preventDefault();
            pick(at);
          }
        }}
      />
      <ul id="move-options" className="choice-list" role="listbox" aria-label={t('frame.move.notebooks')}>
        {options.map((option, i) => (
          <li
            key={option.key}
            id={`move-${option.key}`}
            role="option"
            aria-selected={i === at}
            className={i === at ? 'selected' : undefined}
            onMouseEnter={() => setActive(i)}
            onClick={() => pick(i)}
          >
            {option.choice ? (
              <>
                <span>{option.choice.notebook.name}</span>
                {option.choice.current && <span className="badge">{t('frame.move.current')}</span>}
              </>
            ) : (
              <span className="create-choice">{t('frame.move.create', { name: createName ?? '' })}</span>
            )}
          </li>
        ))}
      </ul>
      {options.length === 0 && <p className="muted">{t('frame.move.none')}</p>}
    </Dialog>
  );
}
