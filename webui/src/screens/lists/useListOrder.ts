// Notes in list order for the screens: by the "noteSort" preference, with the title ranks kept
// per language so that re-sorting after a change does not compare every title again.
import { startTransition, useEffect, useMemo } from 'react';
import { useNavigate } from 'react-router';
import type { Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import type { Language } from '../../i18n/language';
import { useLanguage } from '../../i18n/useText';
import { createTitleRanks, noteSortOf, orderNotes, type NoteSort, type TitleRanks } from '../../lists/order';
import { useApp } from '../app/context';

const ranksByLanguage = new Map<Language, TitleRanks>();

function titleRanks(language: Language): TitleRanks {
  let ranks = ranksByLanguage.get(language);
  if (!ranks) ranksByLanguage.set(language, (ranks = createTitleRanks(language)));
  return ranks;
}

export function useNoteSort(): NoteSort {
  const { store } = useApp();
  return noteSortOf(useSnapshot(store).preferences);
}

/** `notes` in list order; the trash always by update time, pinned first only where asked. */
export function useOrderedNotes(notes: readonly Note[], options: { trash?: boolean; pinnedFirst: boolean }): Note[] {
  const sort = useNoteSort();
  const language = useLanguage();
  const { trash = false, pinnedFirst } = options;
  return useMemo(
    () =>
      orderNotes(notes, {
        sort: trash ? 'updated' : sort,
        pinnedFirst: pinnedFirst && !trash,
        titles: titleRanks(language),
      }),
    [notes, sort, trash, pinnedFirst, language],
  );
}

export const WIDE_LIST = '(min-width: 768px)';

/** In windows at least 768 px wide, the list's first note opens when none is chosen. */
export function useFirstNoteOpens(first: Note | undefined, noteId: string | undefined, hrefOf: (note: Note) => string): void {
  const navigate = useNavigate();
  const href = first && noteId === undefined ? hrefOf(first) : null;
  useEffect(() => {
    if (href === null || !window.matchMedia(WIDE_LIST).matches) return;
    // After the list's paint: a click on a notebook shows its list at once, and the first note's
    // editor follows, rather than the list waiting for the editor to be built.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => startTransition(() => void navigate(href, { replace: true })), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [href, navigate]);
}
