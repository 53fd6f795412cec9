// What the threads of an ENEX import say to each other, and the test hooks they obey. Kept apart
// from the stages themselves so that each thread loads only the code of its own stage.
import type { EncodedPreparedNote } from '../writer.js';
import type { ConvertTask } from './enml.js';
import type { ParsedItem, ParseInput } from './enexParse.js';

/** Notes and characters of ENML on their way between the parse and the writing, at most. */
export interface Limits {
  items: number;
  chars: number;
}

/** What a test may make a stage do at a note of the given title ('exit' and 'oom' only on a thread of its own). */
export interface WorkerHook {
  stage: 'parse' | 'convert';
  title: string;
  act: 'throw' | 'exit' | 'slow' | 'oom';
}

/** Test hook: what the stages do at notes of given titles. */
export const enexTestHooks: { notes: WorkerHook[] } = { notes: [] };

export type ToMain =
  | { type: 'item'; item: ParsedItem }
  | { type: 'read'; bytes: number }
  | { type: 'end'; sawRoot: boolean }
  | { type: 'converted'; seq: number; note: EncodedPreparedNote | null };
export type ToParse = { type: 'credit'; items: number; chars: number };
export type ToConvert = { seq: number; task: ConvertTask };
export type WorkerData =
  | { role: 'parse'; input: Omit<ParseInput, 'onNote'>; limits: Limits; hooks: WorkerHook[] }
  | { role: 'convert'; hooks: WorkerHook[] };

/** Sleeps the thread (test hook). */
export function block(ms: number): void {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

/** Applies a test hook at a note. */
export function hookAt(hooks: readonly WorkerHook[], stage: WorkerHook['stage'], title: string): void {
  const hook = hooks.find((h) => h.stage === stage && h.title === title);
  if (!hook) return;
  if (hook.act === 'slow') block(300);
  if (hook.act === 'throw') throw new Error(`test hook: ${title}`);
  if (hook.act === 'oom') {
    const kept: number[][] = [];
    for (;;) kept.push(new Array<number>(1 << 20).fill(kept.length));
  }
  if (hook.act === 'exit') {
    // Late enough that notes before it were written, so that taking them back is seen.
    block(400);
    process.exit(3);
  }
}

