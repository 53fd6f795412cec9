import type { Accounts } from './accounts.js';
import type { Config } from './config.js';
import type { Db } from './db.js';
import type { NoteHistory } from './history/history.js';
import type { SignInLimits } from './limits.js';
import type { Outbox } from './mail.js';
import type { DataStore } from './sync/store.js';
import type { Transfers } from './transfers/transfers.js';

/** What the route modules share; built once per service instance. */
export interface App {
  config: Config;
  db: Db;
  store: DataStore;
  accounts: Accounts;
  outbox: Outbox;
  history: NoteHistory;
  limits: SignInLimits;
  blobsDir: string;
  /** Imports and exports; set once the routes are added. */
  transfers?: Transfers;
  /** Resolved once the listeners are bound (port 0 gives the real port only then). */
  urls: { notes: string; sync: string; app: string };
}
