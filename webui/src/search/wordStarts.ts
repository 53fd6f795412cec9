// Many words and phrases looked up in one walk over a haystack's word starts: a trie in flat
// typed arrays (the first unit through a direct table, deeper units through an open-addressing
// table), so that a query of hundreds of words costs about one pass per note, not one search
// per word.

/** Values (normalised words or phrases) and which of them start a word of a haystack. */
export class WordStartSet {
  /** For each unit, 1 + the node it leads to from the root; 0 for none. */
  private readonly first = new Int32Array(0x10000);
  /** For each node, the index of the value ending there, or -1. */
  private readonly ends: Int32Array;
  // Transitions below the root: key (node, unit) → child, open addressing.
  private readonly keyNode: Int32Array;
  private readonly keyUnit: Uint16Array;
  private readonly child: Int32Array;
  private readonly mask: number;

  constructor(values: readonly string[]) {
    let units = 0;
    for (const v of values) units += v.length;
    const size = 1 << Math.max(4, Math.ceil(Math.log2(units * 2 + 1)));
    this.mask = size - 1;
    this.keyNode = new Int32Array(size).fill(-1);
    this.keyUnit = new Uint16Array(size);
    this.child = new Int32Array(size);
    const ends = new Int32Array(units + 1).fill(-1);
    let nodes = 0;
    values.forEach((value, index) => {
      if (value === '') return;
      let node = this.first[value.charCodeAt(0)]! - 1;
      if (node < 0) {
        node = nodes++;
        this.first[value.charCodeAt(0)] = node + 1;
      }
      for (let i = 1; i < value.length; i++) {
        const unit = value.charCodeAt(i);
        let next = this.step(node, unit);
        if (next < 0) {
          next = nodes++;
          this.insert(node, unit, next);
        }
        node = next;
      }
      ends[node] = index;
    });
    this.ends = ends;
  }

  private slot(node: number, unit: number): number {
    return (Math.imul(node * 0x10000 + unit, 0x9e3779b1) >>> 0) & this.mask;
  }

  private step(node: number, unit: number): number {
    for (let i = this.slot(node, unit); ; i = (i + 1) & this.mask) {
      const key = this.keyNode[i]!;
      if (key === -1) return -1;
      if (key === node && this.keyUnit[i] === unit) return this.child[i]!;
    }
  }

  private insert(node: number, unit: number, child: number): void {
    let i = this.slot(node, unit);
    while (this.keyNode[i] !== -1) i = (i + 1) & this.mask;
    this.keyNode[i] = node;
    this.keyUnit[i] = unit;
    this.child[i] = child;
  }

  /**
   * Sets found[i] to 1 for every value i that starts a word of `haystack` (which starts with a
   * blank), stopping early at a value with stop[i] = 1: one whose presence settles the answer.
   */
  scan(haystack: string, found: Uint8Array, stop: Uint8Array): void {
    const length = haystack.length;
    const { first, ends, keyNode, keyUnit, child, mask } = this;
    let start = 1;
    while (start < length) {
      let node = first[haystack.charCodeAt(start)]! - 1;
      let j = start + 1;
      while (node >= 0) {
        const end = ends[node]!;
        if (end >= 0) {
          found[end] = 1;
          if (stop[end] === 1) return;
        }
        if (j >= length) break;
        // One step down, as in step() (kept inline: this loop is the hot one).
        const unit = haystack.charCodeAt(j++);
        let slot = (Math.imul(node * 0x10000 + unit, 0x9e3779b1) >>> 0) & mask;
        let next = -1;
        for (let key = keyNode[slot]!; key !== -1; key = keyNode[slot]!) {
          if (key === node && keyUnit[slot] === unit) {
            next = child[slot]!;
            break;
          }
          slot = (slot + 1) & mask;
        }
        node = next;
      }
      const blank = haystack.indexOf(' ', start);
      if (blank === -1) return;
      start = blank + 1;
    }
  }
}
