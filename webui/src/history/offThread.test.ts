import { describe, expect, it, vi } from 'vitest';
import { compareVersions, type CompareInput } from './compare';
import { compareOffThread, isLargeComparison, type ComparisonWorker, type WorkerReply } from './offThread';
import { doc, p } from './testing';

const small: CompareInput = { before: { content: doc(p('a')), title: '' }, after: { content: doc(p('b')), title: '' } };
const bigDoc = (word: string) => doc(...Array.from({ length: 2000 }, (_, i) => p(`paragraph ${i} ${word}`)));
const large: CompareInput = { before: { content: bigDoc('x'), title: '' }, after: { content: bigDoc('y'), title: '' } };

/** Answers in a later task, as a worker would, or fails to start. */
class FakeWorker implements ComparisonWorker {
  onmessage: ((event: MessageEvent<WorkerReply>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  terminated = false;
  constructor(private readonly behaviour: 'answer' | 'fail' | 'throw' | 'silent') {}
  postMessage(input: CompareInput): void {
    setTimeout(() => {
      if (this.behaviour === 'fail') this.onerror?.(new Event('error'));
      else if (this.behaviour === 'throw') this.onmessage?.({ data: { ok: false, message: 'boom' } } as MessageEvent<WorkerReply>);
      else if (this.behaviour === 'answer') this.onmessage?.({ data: { ok: true, result: compareVersions(input) } } as MessageEvent<WorkerReply>);
    }, 0);
  }
  terminate(): void {
    this.terminated = true;
  }
}

describe('comparisons off the page thread', () => {
  it('sends only large comparisons, steps included, to a worker', () => {
    expect(isLargeComparison(small)).toBe(false);
    expect(isLargeComparison(large)).toBe(true);
    const steps = Array.from({ length: 1000 }, () => ({ content: doc(p('a b c')), title: '', by: 'Ann' }));
    expect(isLargeComparison({ ...small, steps })).toBe(true);
    expect(isLargeComparison({ before: null, after: { content: JSON.stringify(bigDoc('x')), title: '' } })).toBe(true);
  });

  it('runs a small comparison at once without a worker', async () => {
    const createWorker = vi.fn(() => new FakeWorker('answer'));
    await expect(compareOffThread(small, { createWorker })).resolves.toEqual(compareVersions(small));
    expect(createWorker).not.toHaveBeenCalled();
  });

  it.each([
    ['a worker answers', 'answer'],
    ['a worker that cannot start falls back to the page', 'fail'],
  ] as const)('%s', async (_name, behaviour) => {
    const worker = new FakeWorker(behaviour);
    const result = await compareOffThread(large, { createWorker: () => worker });
    expect(result.counts).toEqual({ added: 0, removed: 0, changed: 2000 });
    expect(worker.terminated).toBe(true);
  });

  it('reports a failed comparison', async () => {
    await expect(compareOffThread(large, { createWorker: () => new FakeWorker('throw') })).rejects.toThrow('boom');
  });

  it('stops the worker when cancelled', async () => {
    const worker = new FakeWorker('silent');
    const abort = new AbortController();
    const pending = compareOffThread(large, { createWorker: () => worker, signal: abort.signal });
    abort.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(worker.terminated).toBe(true);
  });
});
