// Test support: a fetch that records its calls and answers from a list (the last repeats).
import { vi } from 'vitest';

export type Answer = { status: number; statusText?: string; body?: string } | Error;

export function fakeFetch(...answers: Answer[]) {
  const calls: { url: string; init: RequestInit }[] = [];
  const fn = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    calls.push({ url: String(url), init: init ?? {} });
    const answer = answers.length > 1 ? answers.shift()! : answers[0]!;
    if (answer instanceof Error) throw answer;
    return new Response(answer.body ?? '', { status: answer.status, statusText: answer.statusText ?? '' });
  });
  return { fetch: fn as unknown as typeof fetch, calls };
}
