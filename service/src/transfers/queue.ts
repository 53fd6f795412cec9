// Jobs run one at a time inside the service process, oldest first. The queue lives in the
// database, so a restart finds it again (see Transfers.recover).
import type { TransferRecords, TransferRow } from './records.js';

export class TransferQueue {
  private running: Promise<void> | null = null;
  private stopped = false;

  constructor(
    private readonly records: TransferRecords,
    private readonly run: (row: TransferRow) => Promise<void>,
  ) {}

  /** Starts working through the queued transfers unless already doing so. */
  kick(): void {
    if (this.running || this.stopped) return;
    this.running = this.drain().finally(() => {
      this.running = null;
    });
  }

  /** Resolves once the queue is empty (tests; the service never waits for it). */
  async idle(): Promise<void> {
    while (this.running) await this.running;
  }

  /** Lets the current job finish and takes no further one. */
  async stop(): Promise<void> {
    this.stopped = true;
    await this.running;
  }

  private async drain(): Promise<void> {
    // Yield first, so that the request that queued the job is answered before it starts.
    await new Promise((resolve) => setImmediate(resolve));
    while (!this.stopped) {
      const next = this.records.withStatus('queued')[0];
      if (!next) return;
      await this.run(next);
    }
  }
}
