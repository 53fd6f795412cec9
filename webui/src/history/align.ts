// Alignment of two sequences of keys: the matched index pairs of a longest common subsequence,
// found exactly while the middle part is small enough for a full table.

/** Above this many table cells (middle lengths multiplied) the middle parts stay unmatched. */
export const FULL_TABLE_LIMIT = 4_000_000;

export type Pair = readonly [number, number];

/** Both sequences as small integers, so that the table loop compares numbers, not strings. */
function intern(a: readonly string[], b: readonly string[]): [number[], number[]] {
  const ids = new Map<string, number>();
  const map = (seq: readonly string[]) =>
    seq.map((key) => {
      let id = ids.get(key);
      if (id === undefined) ids.set(key, (id = ids.size));
      return id;
    });
  return [map(a), map(b)];
}

// Most tables are small and many are filled in a row (one per changed paragraph); one reused
// buffer spares an allocation each, which the engine accounts as outside memory and answers
// with collections.
const SCRATCH_CELLS = 1 << 16;
let scratch: Uint16Array | null = null;

function tableOf(cells: number): Uint16Array {
  if (cells > SCRATCH_CELLS) return new Uint16Array(cells);
  return (scratch ??= new Uint16Array(SCRATCH_CELLS));
}

export function align(a: readonly string[], b: readonly string[]): Pair[] {
  const [x, y] = intern(a, b);
  return alignIds(x, y);
}

export function alignIds(x: ArrayLike<number>, y: ArrayLike<number>): Pair[] {
  const n = x.length;
  const m = y.length;
  let start = 0;
  while (start < n && start < m && x[start] === y[start]) start++;
  let end = 0;
  while (end < n - start && end < m - start && x[n - 1 - end] === y[m - 1 - end]) end++;

  const pairs: Pair[] = [];
  for (let i = 0; i < start; i++) pairs.push([i, i]);

  const rows = n - start - end;
  const cols = m - start - end;
  if (rows > 0 && cols > 0 && rows * cols <= FULL_TABLE_LIMIT) {
    // Within the limit the shorter middle has at most 2,000 elements, so lengths fit 16 bits.
    const width = cols + 1;
    const table = tableOf((rows + 1) * width);
    // Only the cells past the end (last row and column) are read before they are written.
    table.fill(0, rows * width, (rows + 1) * width);
    for (let i = 0; i < rows; i++) table[i * width + cols] = 0;
    for (let i = rows - 1; i >= 0; i--) {
      const xi = x[start + i];
      const row = i * width;
      const below = row + width;
      for (let j = cols - 1; j >= 0; j--) {
        if (xi === y[start + j]) table[row + j] = table[below + j + 1]! + 1;
        else {
          const down = table[below + j]!;
          const right = table[row + j + 1]!;
          table[row + j] = down >= right ? down : right;
        }
      }
    }
    let i = 0;
    let j = 0;
    while (i < rows && j < cols) {
      if (x[start + i] === y[start + j]) {
        pairs.push([start + i, start + j]);
        i++;
        j++;
      } else if (table[(i + 1) * width + j]! >= table[i * width + j + 1]!) i++;
      else j++;
    }
  }

  for (let k = end; k > 0; k--) pairs.push([n - k, m - k]);
  return pairs;
}

export type Step<T> =
  | { readonly op: 'keep'; readonly before: T; readonly after: T }
  | { readonly op: 'del'; readonly before: T }
  | { readonly op: 'ins'; readonly after: T };

/** The edit script of an alignment: kept elements in order, deletions before insertions in each gap. */
export function editScript<T>(a: readonly T[], b: readonly T[], pairs: readonly Pair[]): Step<T>[] {
  const steps: Step<T>[] = [];
  let i = 0;
  let j = 0;
  const gapTo = (ei: number, ej: number) => {
    for (; i < ei; i++) steps.push({ op: 'del', before: a[i]! });
    for (; j < ej; j++) steps.push({ op: 'ins', after: b[j]! });
  };
  for (const [pi, pj] of pairs) {
    gapTo(pi, pj);
    steps.push({ op: 'keep', before: a[i]!, after: b[j]! });
    i++;
    j++;
  }
  gapTo(a.length, b.length);
  return steps;
}
