// A synthetic editing history for the editor figures: about 10,000 Yjs updates (typing in word
// bursts, deletions, formatting, new paragraphs and headings) that merge into a document of
// about 100,000 characters, in the shape the editor's binding writes (fragment "default", one
// element per node, marks as text attributes). Deterministic for a given seed.
import * as Y from 'yjs';

export interface Trace {
  /** Each update in standard Base64, in the order made. */
  updates: string[];
  characters: number;
}

const WORDS = (
  'the note plan trip budget meeting call notes ideas garden kitchen project review draft list items week month ' +
  'tomorrow morning evening friend family travel book read write think remember check order pay send open close ' +
  'deadline report summary agenda question answer detail design code test build ship release fix update'
).split(' ');

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

export function makeTrace(options: { updates?: number; characters?: number; seed?: number } = {}): Trace {
  const total = options.updates ?? 10_000;
  const characters = options.characters ?? 80_000;
  const rand = random(options.seed ?? 7);
  const pick = <T>(items: readonly T[]): T => items[Math.floor(rand() * items.length)]!;
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('default');
  const updates: string[] = [];
  doc.on('update', (update: Uint8Array) => updates.push(Buffer.from(update).toString('base64')));

  const texts: Y.XmlText[] = [];
  const addBlock = (kind: 'paragraph' | 'heading') => {
    const element = new Y.XmlElement(kind);
    if (kind === 'heading') element.setAttribute('level', (1 + Math.floor(rand() * 3)) as unknown as string);
    const text = new Y.XmlText();
    element.insert(0, [text]);
    fragment.insert(fragment.length, [element]);
    texts.push(text);
  };
  doc.transact(() => addBlock('paragraph'));

  // Inserted text per typing burst, so that the updates add up to the wanted size.
  const typingShare = 0.8;
  const deletedShare = 0.04;
  const perBurst = (characters * (1 + deletedShare)) / (total * typingShare);
  let length = 0;
  while (updates.length < total) {
    const roll = rand();
    const text = texts.length > 3 && rand() < 0.25 ? pick(texts) : texts[texts.length - 1]!;
    doc.transact(() => {
      if (roll < typingShare || text.length < 20) {
        let burst = '';
        while (burst.length < perBurst * (0.5 + rand())) burst += `${pick(WORDS)} `;
        const at = rand() < 0.8 ? text.length : Math.floor(rand() * text.length);
        text.insert(at, burst);
        length += burst.length;
      } else if (roll < typingShare + 0.08) {
        const count = Math.min(text.length, 1 + Math.floor(rand() * perBurst * 0.8));
        text.delete(Math.floor(rand() * (text.length - count + 1)), count);
        length -= count;
      } else if (roll < typingShare + 0.16) {
        const from = Math.floor(rand() * (text.length - 10));
        const span = 3 + Math.floor(rand() * 15);
        const color = pick(['red', 'blue', 'green'] as const);
        const marks: Record<string, unknown>[] = [{ bold: {} }, { italic: {} }, { highlight: {} }, { ink: { color } }];
        text.format(from, span, pick(marks));
      } else {
        addBlock(rand() < 0.85 ? 'paragraph' : 'heading');
      }
    });
  }
  doc.destroy();
  return { updates, characters: length };
}
