// Large comparisons run in a worker; small ones at once on the page, where a worker's start
// would cost more than the work.
import { compareVersions, type CompareInput, type Comparison } from './compare';

export type WorkerReply = { ok: true; result: Comparison } | { ok: false; message: string };

/** The part of a dedicated worker used here, so that tests can stand in for it. */
export interface ComparisonWorker {
  onmessage: ((event: MessageEvent<WorkerReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  postMessage(message: CompareInput): void;
  terminate(): void;
}

/** Work units (a node, or 64 characters of text) from which a comparison leaves the page's thread. */
export const WORKER_THRESHOLD = 3_000;

function weight(value: unknown, budget: number): number {
  // A document still in its JSON text: about a node for every 32 characters.
  if (typeof value === 'string') return value.length / 32;
  let units = 0;
  const stack: unknown[] = [value];
  while (stack.length > 0 && units < budget) {
    const v = stack.pop();
    if (typeof v === 'string') units += 1 + v.length / 64;
    else if (Array.isArray(v)) for (const item of v) stack.push(item);
    else if (typeof v === 'object' && v !== null) {
      units++;
      const node = v as { text?: unknown; content?: unknown };
      stack.push(node.text, node.content);
    }
  }
  return units;
}

export function isLargeComparison(input: CompareInput): boolean {
  const sides = [input.before?.content, input.after.content, ...(input.steps ?? []).map((s) => s.content)];
  let units = 0;
  for (const side of sides) {
    units += weight(side, WORKER_THRESHOLD - units);
    if (units >= WORKER_THRESHOLD) return true;
  }
  return false;
}

function startWorker(): ComparisonWorker | null {
  if (typeof Worker === 'undefined') return null;
  try {
    return new Worker(new URL('./compare.worker.ts', import.meta.url), { type: 'module' }) as unknown as ComparisonWorker;
  } catch {
    return null;
  }
}

const aborted = () => new DOMException('The comparison was cancelled', 'AbortError');

export function compareOffThread(
  input: CompareInput,
  options: { signal?: AbortSignal; createWorker?: () => ComparisonWorker | null } = {},
): Promise<Comparison> {
  const { signal } = options;
  if (signal?.aborted) return Promise.reject(aborted());
  const worker = isLargeComparison(input) ? (options.createWorker ?? startWorker)() : null;
  if (!worker) return Promise.resolve().then(() => compareVersions(input));
  return new Promise<Comparison>((resolve, reject) => {
    const finish = () => {
      worker.terminate();
      signal?.removeEventListener('abort', onAbort);
    };
    const onAbort = () => {
      finish();
      reject(aborted());
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    worker.onmessage = (event) => {
      finish();
      if (event.data.ok) resolve(event.data.result);
      else reject(new Error(event.data.message));
    };
    // A worker that cannot start (a policy, a missing script) must not cost the comparison.
    worker.onerror = () => {
      finish();
      try {
        resolve(compareVersions(input));
      } catch (error) {
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    };
    worker.postMessage(input);
  });
}
