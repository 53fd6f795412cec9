import fs from 'node:fs';
import path from 'node:path';

export interface Mail {
  to: string;
  subject: string;
  text: string;
  /** The one link the mail is about, so that tests need not parse the text. */
  link?: string;
  kind: string;
  at: string;
}

/** Mail is not sent anywhere: each message is one JSON line in the outbox file of the data folder. */
export class Outbox {
  readonly file: string;

  constructor(dataDir: string, private readonly quiet: boolean) {
    this.file = path.join(dataDir, 'outbox.jsonl');
  }

  send(mail: Omit<Mail, 'at'>): void {
    const entry: Mail = { ...mail, at: new Date().toISOString() };
    fs.appendFileSync(this.file, JSON.stringify(entry) + '\n', { mode: 0o600 });
    // The link carries a bearer value: it goes to the outbox file only, never to the log.
    if (!this.quiet) console.error(`[mail] ${mail.kind} to ${mail.to}: ${mail.subject}`);
  }

  read(): Mail[] {
    if (!fs.existsSync(this.file)) return [];
    return fs
      .readFileSync(this.file, 'utf8')
      .split('\n')
      .filter((l) => l.trim() !== '')
      .map((l) => JSON.parse(l) as Mail);
  }
}
