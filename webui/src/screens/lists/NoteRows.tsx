// A note list on screen: only the rows in view are rendered, so that ten thousand notes open
// as fast as ten. Rows show the title (or "Untitled"), the snippet, tags, the thumbnail, an
// attachment mark, the most urgent event and the row date; search results light up the
// query's first term.
import { useMemo, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { NavLink } from 'react-router';
import type { Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import type { Language } from '../../i18n/language';
import { useLanguage, useText } from '../../i18n/useText';
import type { NoteSort } from '../../lists/order';
import { rowSnippet, rowTitle } from '../../lists/row';
import { formatRowDate, rowTime } from '../../lists/rowDate';
import { rowFactsOf, type RowFacts } from '../../lists/rowFacts';
import { urgencyMark } from '../../lists/urgency';
import { highlightRanges, splitByRanges } from '../../search';
import { useApp } from '../app/context';
import { useNow } from '../app/useNow';
import { useVisibleRows } from './useVisibleRows';
import { NoteMenu } from '../actions/NoteMenu';
import type { NoteSelection } from './useNoteSelection';
import { ClipIcon } from '../app/ClipIcon';

export const ROW_HEIGHT = 76;

/** A text with the parts matching `terms` marked. */
export function Highlighted({ text, terms }: { text: string; terms: readonly string[] }) {
  const parts = useMemo(() => splitByRanges(text, highlightRanges(text, terms)), [text, terms]);
  if (parts.length === 1 && !parts[0]!.hit) return <>{text}</>;
  return (
    <>
      {parts.map((part, i) =>
        part.hit ? (
          <mark key={i} className="hit">
            {part.text}
          </mark>
        ) : (
          part.text
        ),
      )}
    </>
  );
}

export interface NoteRowsProps {
  notes: readonly Note[];
  label: string;
  /** The address of a note's row. */
  hrefOf(note: Note): string;
  sort: NoteSort;
  trash?: boolean;
  /** Normalised terms lit up in titles and snippets (the list shows the first only). */
  terms?: readonly string[];
  onKeyDown?(e: KeyboardEvent<HTMLDivElement>): void;
  /** Several notes chosen together (Ctrl+click, Shift+click). */
  selection?: NoteSelection;
}

const NO_TERMS: readonly string[] = [];

function Row({
  note,
  facts,
  terms,
  date,
  language,
  now,
  trash,
}: {
  note: Note;
  facts: RowFacts;
  terms: readonly string[];
  date: string;
  language: Language;
  now: Date;
  trash: boolean;
}) {
  const t = useText();
  const urgency = trash ? null : urgencyMark(note, now, language);
  return (
    <>
      <span className="row-head">
        <span className="note-title">
          <Highlighted text={rowTitle(note, language)} terms={terms} />
        </span>
        <span className="row-date">{date}</span>
      </span>
      <span className="note-snippet">
        <Highlighted text={rowSnippet(note, language)} terms={terms} />
      </span>
      <span className="row-meta">
        {note.pinnedAt !== null && !trash && <span className="row-pin">{t('list.pinned')}</span>}
        {urgency && <span className={`row-urgency tone-${urgency.tone}`}>{urgency.label}</span>}
        {facts.files > 0 && <ClipIcon className="row-clip" label={t('list.attachment')} />}
        {facts.tags.map((tag) => (
          <span key={tag} className="row-tag">
            {tag}
          </span>
        ))}
      </span>
      {facts.thumbnail && <img className="row-thumb" src={facts.thumbnail} alt="" loading="lazy" />}
    </>
  );
}

/** A row with the note's "⋯" menu beside its link (a button cannot sit inside a link), also
 *  opened by the row's context menu. */
function RowItem({
  note,
  index,
  count,
  chosen,
  children,
}: {
  note: Note;
  index: number;
  count: number;
  chosen: boolean;
  children: ReactNode;
}) {
  const item = useRef<HTMLLIElement>(null);
  const row = useMemo(() => ({ context: item }), []);
  return (
    <li
      ref={item}
      className={chosen ? 'chosen' : undefined}
      style={{ top: index * ROW_HEIGHT }}
      aria-setsize={count}
      aria-posinset={index + 1}
    >
      {children}
      <NoteMenu note={note} row={row} />
    </li>
  );
}

export function NoteRows({ notes, label, hrefOf, sort, trash = false, terms = NO_TERMS, onKeyDown, selection }: NoteRowsProps) {
  const t = useText();
  const { store } = useApp();
  const { tags, noteTags, attachments } = useSnapshot(store);
  const language = useLanguage();
  const now = useNow();
  const factsOf = useMemo(() => rowFactsOf({ tags, noteTags, attachments }), [tags, noteTags, attachments]);
  const firstTerm = useMemo(() => (terms.length > 0 ? [terms[0]!] : NO_TERMS), [terms]);
  const { scroller, first, last } = useVisibleRows(notes.length, ROW_HEIGHT);
  const rows = [];
  for (let i = first; i < last; i++) {
    const note = notes[i]!;
    const facts = factsOf(note);
    const chosen = selection?.chosen.has(note.id) ?? false;
    rows.push(
      <RowItem key={note.id} note={note} index={i} count={notes.length} chosen={chosen}>
        <NavLink
          to={hrefOf(note)}
          className={facts.thumbnail ? 'with-thumb' : undefined}
          data-note={note.id}
          onClick={(e) => {
            if (selection?.onRowClick(e, note)) e.preventDefault();
          }}
        >
          <Row
            note={note}
            facts={facts}
            terms={firstTerm}
            date={formatRowDate(rowTime(note, { trash, sort }), now, language)}
            language={language}
            now={now}
            trash={trash}
          />
          {chosen && <span className="visually-hidden">{t('list.selection.chosen')}</span>}
        </NavLink>
      </RowItem>,
    );
  }
  return (
    <div className="note-scroll" ref={scroller} onKeyDown={onKeyDown}>
      <ul className="note-list rich" aria-label={label} style={{ height: notes.length * ROW_HEIGHT }}>
        {rows}
      </ul>
    </div>
  );
}
