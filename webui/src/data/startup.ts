// Start-up of the data side, once per page load before the first screen: language, who is
// signed in, and for a signed-in user the device identity, the local database, the data
// store and the sync connection. The sync client is loaded only here, after a user is known.
import { applyStoredLanguage } from '../i18n/language';
import { createServiceClient, type ServiceClient } from './api';
import { createAuthApi, SESSION_USER_KEY, type AuthApi } from './auth';
import { deviceIdentity, type DeviceIdentity } from './device';
import type { SessionUser } from './records';
import { cachedUser, sessionUser } from './session';
import type { DataStore } from './store';
import type { SyncControl, SyncEngine } from './sync';
import type { StoreDatabase } from './database';

export interface SignedOut {
  kind: 'signed-out';
  auth: AuthApi;
  account: ServiceClient;
}

export interface SignedIn {
  kind: 'signed-in';
  auth: AuthApi;
  account: ServiceClient;
  user: SessionUser;
  device: DeviceIdentity;
  store: DataStore;
  sync: SyncControl;
}

export type Started = SignedOut | SignedIn;

type LocalDatabase = StoreDatabase & SyncEngine & { close(): Promise<void> };

export interface StartOptions {
  storage?: Storage | null;
  userAgent?: string;
  fetch?: typeof fetch;
  openDatabase?: (userId: string) => Promise<LocalDatabase>;
}

// Start-up milestones for performance measurements (visible in the browser's timeline).
function mark(name: string): void {
  globalThis.performance?.mark?.(name);
}

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export async function startApp(options: StartOptions = {}): Promise<Started> {
  applyStoredLanguage();
  const storage = options.storage === undefined ? pageStorage() : options.storage;
  const clientOptions = options.fetch ? { fetch: options.fetch } : {};

  const account = createServiceClient('account', clientOptions);
  const auth = createAuthApi(account, {
    beforeSignOut: () => {
      try {
        storage?.removeItem(SESSION_USER_KEY);
      } catch {
        // The next start asks the service anyway.
      }
    },
  });

  const open =
    options.openDatabase ?? (async (id: string) => (await import('./database')).openLocalDatabase(id));
  // The database of the user seen last opens while the service is asked who is signed in:
  // loading the sync client and its SQLite build is most of the start.
  const cached = cachedUser(storage);
  // The store, the sync control and the connector (with the document merging they use) are
  // needed only once someone is signed in: the sign-in screens start without them.
  const loadSignedInCode = () => Promise.all([import('./store'), import('./sync'), import('./connector')]);
  const signedInCode = cached ? loadSignedInCode() : null;
  void signedInCode?.catch(() => {}); // awaited below if still needed; not an unhandled failure
  const early = cached
    ? open(cached.id).then(
        (db) => ({ id: cached.id, db }),
        () => null,
      )
    : null;
  const discard = (opened: { db: LocalDatabase } | null) => {
    opened?.db.close().catch(() => {});
  };

  const user = await sessionUser(account, storage);
  mark('fq:session');
  if (!user) {
    void early?.then(discard);
    return { kind: 'signed-out', auth, account };
  }

  const device = deviceIdentity(user.id, storage, options.userAgent ?? navigator.userAgent);
  const opened = early ? await early : null;
  let db: LocalDatabase;
  if (opened && opened.id === user.id) {
    db = opened.db;
  } else {
    discard(opened);
    db = await open(user.id);
  }
  mark('fq:database');
  const [{ createDataStore }, { createSyncControl }, { createConnector }] = await (signedInCode ?? loadSignedInCode());
  const store = createDataStore({ db, user });
  const sync = createSyncControl({ store, engine: db });
  const syncClient = createServiceClient('sync', clientOptions);
  sync.connectWith(createConnector({ client: syncClient, device, control: sync }));
  return { kind: 'signed-in', auth, account, user, device, store, sync };
}
