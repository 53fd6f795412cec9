// The stages of an ENEX import before the writing: the file's parse (with its resources decoded
// to disk) and each note's conversion. For a large file on a machine with a core to spare they
// run on worker threads, one parsing and one converting, so that the main thread only writes and
// keeps serving requests; else they run inline. Either way the notes come out in file order, and
// no more than a bounded number of them are on their way at any time.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Worker } from 'node:worker_threads';
import type { SkippedItem } from '../records.js';
import type { EncodedPreparedNote } from '../writer.js';
import { convertNote, type ConvertTask } from './enml.js';
import { parseEnex, type ParsedItem, type ParseInput } from './enexParse.js';
import { enexTestHooks, hookAt, type Limits, type ToConvert, type ToMain, type ToParse, type WorkerData, type WorkerHook } from './enexThreads.js';

/** One note of the file, ready to write: what was left out of it, then the note if any. */
export interface Outcome {
  skips: SkippedItem[];
  note: EncodedPreparedNote | null;
  /** Blob files (SHA-256) stored for it that it does not keep. */
  forget: string[];
  chars: number;
}

/** Threads of all ENEX imports alive now (tests: none may outlive its job). */
let alive = 0;
export function liveWorkers(): number {
  return alive;
}

export abstract class Pipeline {
  /** Notes ready to write, in file order. */
  readonly ready: Outcome[] = [];
  read = 0;
  sawRoot = false;
  failure: Error | null = null;
  protected parseEnded = false;
  protected nextSeq = 0;
  /** Notes and characters of ENML handed on by the parse and not yet written. */
  protected inFlight = 0;
  protected chars = 0;
  private nextReady = 0;
  private readonly settledOut = new Map<number, Outcome>();
  private waiter: (() => void) | null = null;

  constructor(protected readonly limits: Limits) {}

  get ended(): boolean {
    return this.parseEnded && this.nextReady === this.nextSeq;
  }

  /** The parse waits for the writing (or is about to). */
  get full(): boolean {
    return this.inFlight >= this.limits.items || this.chars >= this.limits.chars;
  }

  /** Waits until `count` notes are ready, the parse waits for them, the input ended, a stage failed, or `ms` passed. */
  async next(count: number, ms: number): Promise<void> {
    const due = () => this.ready.length >= count || (this.full && this.ready.length > 0) || this.ended || this.failure !== null;
    if (due()) return;
    let timer: NodeJS.Timeout | undefined;
    await new Promise<void>((resolve) => {
      timer = setTimeout(resolve, ms);
      this.waiter = () => {
        if (due()) resolve();
      };
    });
    clearTimeout(timer);
    this.waiter = null;
  }

  /** The first `count` ready notes were written: room for as many more. */
  release(count: number, chars: number): void {
    this.inFlight -= count;
    this.chars -= chars;
  }

  /** Counts a note the parse handed on. */
  protected received(chars: number): void {
    this.inFlight++;
    this.chars += chars;
  }

  /** Ends every stage; safe to call more than once. */
  abstract close(): Promise<void>;

  protected settle(seq: number, outcome: Outcome): void {
    this.settledOut.set(seq, outcome);
    while (this.settledOut.has(this.nextReady)) {
      this.ready.push(this.settledOut.get(this.nextReady)!);
      this.settledOut.delete(this.nextReady++);
    }
    this.poke();
  }

  protected fail(err: Error): void {
    this.failure ??= err;
    this.poke();
  }

  protected poke(): void {
    this.waiter?.();
  }
}

/** An item whose conversion failed, or that had none to do. */
function outcomeOf(item: Pick<ParsedItem, 'skips' | 'forget' | 'chars'>, task: Pick<ConvertTask, 'title' | 'attachments'> | null, note: EncodedPreparedNote | null): Outcome {
  if (note || !task) return { skips: item.skips, note, forget: item.forget, chars: item.chars };
  return {
    skips: [...item.skips, { title: task.title, reason: 'parse_failed' }], note: null,
    forget: [...item.forget, ...task.attachments.map((a) => a.blob.sha256)], chars: item.chars,
  };
}

/** Everything on the calling thread, as one core would have to. */
class InlinePipeline extends Pipeline {
  private roomWaiter: (() => void) | null = null;
  private closed = false;
  private readonly done: Promise<void>;

  constructor(input: ParseInput, limits: Limits, hooks: readonly WorkerHook[]) {
    super(limits);
    const parsing = parseEnex({ ...input, onNote: (title) => hookAt(hooks, 'parse', title) }, {
      item: (item) => {
        if (this.closed) return;
        this.received(item.chars);
        let note: EncodedPreparedNote | null = null;
        if (item.task) {
          try {
            hookAt(hooks, 'convert', item.task.title);
            note = convertNote(item.task);
          } catch {
            note = null;
          }
        }
        this.settle(this.nextSeq++, outcomeOf(item, item.task, note));
      },
      read: (bytes) => {
        this.read = bytes;
      },
      room: () => {
        if (this.closed) throw new Error('import ended');
        if (!this.full) return null;
        // Let the writer see that notes wait for it.
        this.poke();
        return new Promise<void>((resolve) => (this.roomWaiter = resolve));
      },
    });
    this.done = parsing.then(
      ({ sawRoot }) => {
        this.sawRoot = sawRoot;
        this.parseEnded = true;
        this.poke();
      },
      (err: unknown) => this.fail(err instanceof Error ? err : new Error(String(err))),
    );
  }

  override release(count: number, chars: number): void {
    super.release(count, chars);
    const wake = this.roomWaiter;
    this.roomWaiter = null;
    wake?.();
  }

  async close(): Promise<void> {
    this.closed = true;
    this.release(0, 0);
    await this.done;
  }
}

/** The tsx-aware entry of the worker threads. */
const WORKER_ENTRY = new URL('./enexWorker.mjs', import.meta.url);

/** One parsing thread and `threads` converting ones; this thread routes the notes between them. */
class ThreadedPipeline extends Pipeline {
  private readonly parser: Worker;
  /** The converting threads, with the notes each has to give back; one out of memory is given up. */
  private readonly converters: { worker: Worker; seqs: Set<number>; dead: boolean }[] = [];
  /** What an item sent for conversion still needs once its result is back (or to convert it here). */
  private readonly waiting = new Map<number, { item: Pick<ParsedItem, 'skips' | 'forget' | 'chars'>; task: ConvertTask }>();
  private closing = false;
  private readonly exits: Promise<void>[] = [];

  private readonly blobsDir: string;
  private readonly tmpPrefix: string;

  constructor(input: ParseInput & { tmpPrefix: string }, limits: Limits, threads: number, hooks: WorkerHook[]) {
    super(limits);
    this.blobsDir = input.blobsDir;
    this.tmpPrefix = input.tmpPrefix;
    const { onNote: _, ...plain } = input;
    this.parser = this.spawn({ role: 'parse', input: plain, limits, hooks }, 'parse');
    for (let i = 0; i < threads; i++) this.converters.push({ worker: this.spawn({ role: 'convert', hooks }, 'convert'), seqs: new Set(), dead: false });
    this.parser.on('message', (m: ToMain) => this.fromParser(m));
    for (const c of this.converters) {
      c.worker.on('message', (m: ToMain) => {
        if (m.type !== 'converted') return;
        c.seqs.delete(m.seq);
        this.done(m.seq, m.note);
      });
    }
  }

  private done(seq: number, note: EncodedPreparedNote | null): void {
    const w = this.waiting.get(seq)!;
    this.waiting.delete(seq);
    this.settle(seq, outcomeOf(w.item, w.task, note));
  }

  /**
   * A converting thread's heap is kept small, so a note whose document does not fit kills it:
   * then its notes, and all after them, are converted here, with this thread's larger heap.
   */
  private outOfMemory(worker: Worker): void {
    const c = this.converters.find((x) => x.worker === worker)!;
    c.dead = true;
    for (const seq of [...c.seqs].sort((a, b) => a - b)) this.done(seq, convertHere(this.waiting.get(seq)!.task));
    c.seqs.clear();
  }

  override release(count: number, chars: number): void {
    super.release(count, chars);
    if (this.closing || count === 0) return;
    this.parser.postMessage({ type: 'credit', items: count, chars } satisfies ToParse);
  }

  async close(): Promise<void> {
    if (this.closing) {
      await Promise.all(this.exits);
      return;
    }
    this.closing = true;
    const clean = this.ended && !this.failure;
    for (const w of [this.parser, ...this.converters.map((c) => c.worker)]) void w.terminate();
    await Promise.all(this.exits);
    // A parse stopped in the middle of a resource leaves its temporary file.
    if (!clean) removeTemporary(this.blobsDir, this.tmpPrefix);
  }

  private spawn(data: WorkerData, name: string): Worker {
    const worker = new Worker(WORKER_ENTRY, {
      workerData: data, name: `enex-${name}`,
      // The main thread's --import does not carry its loader into a worker: the entry loads its own.
      execArgv: [],
      // A small young generation: more, cheap, collections instead of tens of MiB per thread.
      resourceLimits: { maxYoungGenerationSizeMb: 8, ...(data.role === 'convert' ? { maxOldGenerationSizeMb: CONVERT_HEAP_MB } : {}) },
    });
    alive++;
    let oom = false;
    this.exits.push(
      new Promise<void>((resolve) =>
        worker.once('exit', (code) => {
          alive--;
          const expected = this.closing || (worker === this.parser && this.parseEnded && code === 0);
          if (oom && !this.closing) this.outOfMemory(worker);
          else if (!expected) this.fail(new Error(`ENEX ${name} thread stopped (exit code ${code})`));
          resolve();
        }),
      ),
    );
    worker.on('error', (err: Error & { code?: string }) => {
      if (data.role === 'convert' && err.code === 'ERR_WORKER_OUT_OF_MEMORY') oom = true;
      else this.fail(err);
    });
    return worker;
  }

  private fromParser(m: ToMain): void {
    if (m.type === 'read') this.read = m.bytes;
    else if (m.type === 'end') {
      this.sawRoot = m.sawRoot;
      this.parseEnded = true;
      this.poke();
    } else if (m.type === 'item') {
      const seq = this.nextSeq++;
      this.received(m.item.chars);
      const { task, ...rest } = m.item;
      if (!task) {
        this.settle(seq, outcomeOf(rest, null, null));
        return;
      }
      this.waiting.set(seq, { item: rest, task });
      let least: (typeof this.converters)[number] | null = null;
      for (const c of this.converters) if (!c.dead && (!least || c.seqs.size < least.seqs.size)) least = c;
      if (!least) {
        this.done(seq, convertHere(task));
        return;
      }
      least.seqs.add(seq);
      least.worker.postMessage({ seq, task } satisfies ToConvert);
    }
  }
}

/** Old generation of a converting thread, MiB: some ten times what converting a usual note holds. */
const CONVERT_HEAP_MB = 96;

function convertHere(task: ConvertTask): EncodedPreparedNote | null {
  try {
    return convertNote(task);
  } catch {
    return null;
  }
}

function removeTemporary(dir: string, prefix: string): void {
  try {
    for (const name of fs.readdirSync(dir)) if (name.startsWith(prefix)) fs.rmSync(path.join(dir, name), { force: true });
  } catch {
    // Gone with the data folder.
  }
}

/**
 * Converting threads worth starting for a file of this size on this machine, unless configured.
 * One: the main thread's writing bounds the import once parse and conversion are off it, and a
 * second converter gains nothing measurable while costing a thread's memory (tens of MiB).
 */
export function threadsFor(size: number, configured: number | undefined): number {
  if (configured !== undefined) return configured;
  // Starting threads costs more than a small file's whole import; one core gains nothing by them.
  return os.availableParallelism() < 2 || size < THREADS_FROM ? 0 : 1;
}

/** Starting the threads takes about half a second, what some 600 notes take inline. */
const THREADS_FROM = 16 * 1024 * 1024;

export function startPipeline(input: ParseInput, configuredThreads?: number): Pipeline {
  const threads = threadsFor(fs.statSync(input.file).size, configuredThreads);
  const hooks = enexTestHooks.notes;
  if (threads === 0) return new InlinePipeline(input, INLINE_LIMITS, hooks);
  const tmpPrefix = `.import-${crypto.randomBytes(6).toString('hex')}-`;
  return new ThreadedPipeline({ ...input, tmpPrefix }, THREADED_LIMITS, threads, hooks);
}

/** Inline, the parse waits for the writing every commit's worth of notes, as it always did. */
const INLINE_LIMITS: Limits = { items: 64, chars: 8 * 1024 * 1024 };
/** Threaded, enough to keep every thread busy while the writer commits, and still small. */
const THREADED_LIMITS: Limits = { items: 256, chars: 8 * 1024 * 1024 };
