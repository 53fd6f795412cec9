// A large account for the figures: notes of about 2 KB of invented words (a fifth in
// Russian, a few accented), tags, notebooks with stacks, and attachments with extracted text.
// Seeded, so that every run measures the same data.
import { emptyTables, type RawTables } from '../src/data/rows';

let seed = 20261214;
const random = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
/** Roughly Zipf: low ranks far more often. */
const zipf = <T>(list: readonly T[]): T => list[Math.floor(list.length ** random()) - 1]!;

function inventWords(count: number, onsets: string[], vowels: string[], codas: string[]): string[] {
  const words = new Set<string>();
  while (words.size < count) {
    let w = '';
    const syllables = 1 + Math.floor(random() * 3);
    for (let s = 0; s < syllables; s++) w += pick(onsets) + pick(vowels) + (random() < 0.4 ? pick(codas) : '');
    words.add(w);
  }
  return [...words];
}

export const COMMON = 'the of and to in is for on with as by at from that this it be are was or an not we you plan meeting notes idea report budget review draft'.split(' ');
const ACCENTED = ['café', 'naïve', 'résumé', 'jalapeño', 'Zürich', 'façade', 'crème', 'São'];
export const english = COMMON.concat(
  inventWords(6000, 'b c d f g h k l m n p r s t v w br cr dr pl st tr ch sh th'.split(' '), 'a e i o u ea io ou'.split(' '), 'n r s t l nd st ng'.split(' ')),
);
export const russian = 'и в не на я что с по это как но ёлка план отчёт встреча'.split(' ').concat(
  inventWords(3000, 'б в г д ж з к л м н п р с т ф х ч ш щ бр пр ст тр'.split(' '), 'а е ё и о у ы э ю я'.split(' '), 'й н р с т л'.split(' ')),
);

function sentence(words: readonly string[]): string {
  const length = 5 + Math.floor(random() * 12);
  const out: string[] = [];
  for (let i = 0; i < length; i++) out.push(random() < 0.01 ? pick(ACCENTED) : zipf(words));
  const s = out.join(random() < 0.1 ? ', ' : ' ');
  return `${s[0]!.toUpperCase()}${s.slice(1)}${random() < 0.1 ? '?' : '.'}`;
}

function paragraph(words: readonly string[], chars: number): string {
  let text = '';
  while (text.length < chars) text += (text ? ' ' : '') + sentence(words);
  return text;
}

export const iso = (minutesAgo: number) => new Date(Date.now() - minutesAgo * 60_000).toISOString();

export const TAGS = 500;
export const NOTEBOOKS = 50;
export const ATTACHMENTS = 2_000;

export function account(NOTES: number): RawTables {
  const notebooks = Array.from({ length: NOTEBOOKS }, (_, i) => ({
    id: `nb-${i}`,
    owner_id: 'u1',
    name: i === 0 ? 'Inbox' : `${pick(english)} ${i}`,
    stack: i % 5 === 1 ? `Stack ${i % 10}` : null,
    is_default: i === 0 ? 1 : 0,
    created_at: iso(900_000),
  }));
  const tags = Array.from({ length: TAGS }, (_, i) => ({
    id: `tag-${i}`,
    owner_id: 'u1',
    name: i % 7 === 0 ? `${pick(english)} ${pick(english)}` : `${pick(english)}${i}`,
    parent_id: i % 10 === 0 ? null : `tag-${i - (i % 10)}`,
    created_at: iso(900_000),
  }));
  const notes = Array.from({ length: NOTES }, (_, i) => {
    const words = i % 5 === 4 ? russian : english;
    const created = 60 * 24 * 400 - i * 57;
    const text = paragraph(words, 1900 + Math.floor(random() * 200));
    return {
      id: `note-${i}`,
      owner_id: 'u1',
      notebook_id: `nb-${Math.floor(random() * NOTEBOOKS)}`,
      title: sentence(words).slice(0, 60),
      snippet: text.slice(0, 300),
      plain_text: text,
      has_todo_open: i % 3 === 0 ? 1 : 0,
      has_todo_done: i % 4 === 0 ? 1 : 0,
      source: i % 11 === 0 ? 'web.clip' : 'app',
      is_template: 0,
      pinned_at: i % 200 === 0 ? iso(10) : null,
      created_at: iso(created),
      updated_at: iso(Math.floor(created * random())),
      trashed_at: i % 40 === 0 ? iso(5) : null,
    };
  });
  const note_tags = Array.from({ length: NOTES * 2 }, (_, i) => ({
    id: `link-${i}`,
    note_id: `note-${Math.floor(random() * NOTES)}`,
    tag_id: `tag-${Math.floor(TAGS ** random()) % TAGS}`,
    owner_id: 'u1',
  }));
  const mimes = ['application/pdf', 'application/pdf', 'application/pdf', 'image/png', 'image/jpeg', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'];
  const attachments = Array.from({ length: ATTACHMENTS }, (_, i) => ({
    id: `att-${i}`,
    note_id: `note-${(i * 7919) % NOTES}`,
    owner_id: 'u1',
    sha256: i.toString(16).padStart(64, '0'),
    mime: mimes[i % mimes.length],
    size_bytes: 100_000,
    file_name: `${pick(english)} ${i}.${i % 6 < 3 ? 'pdf' : 'png'}`,
    extracted_text: paragraph(i % 5 === 4 ? russian : english, 1500 + Math.floor(random() * 3000)),
    created_at: iso(1000),
  }));
  return { ...emptyTables(), notebooks, tags, note_tags, notes, attachments };
}

