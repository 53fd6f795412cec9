// Start-up of the data side, once per page load before the first screen: language, who is
// signed in, and for a signed-in user the device identity, the local database, the data
// store and the sync connection. The sync client is loaded only here, after a user is known.
// With a first list kept from the last start, the signed-in screens start without waiting
// for the database (SignedIn.ready); without one they wait for it, as the list would be empty.
import { applyStoredLanguage } from '../i18n/language';
import { createServiceClient, type ServiceClient } from './api';
import { createAuthApi, SESSION_USER_KEY, type AuthApi } from './auth';
import { deviceIdentity, type DeviceIdentity } from './device';
import { firstListCache } from './listCache';
import { mark } from './milestones';
import type { SessionUser } from './records';
import { cachedUser, sessionUser } from './session';
import type { DataStore } from './store';
import type { SyncControl, SyncEngine } from './sync';
import type { StoreDatabase } from './database';
import { isKeyringLocked, keyringState } from '../shell/keyring';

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
  /** Resolves once the local database is open and the sync connects; rejects when it cannot
   *  be opened. Until then the store shows the kept first list and its calls wait. */
  ready: Promise<void>;
}

/** The saved sign-in sits behind a locked system keyring: the user unlocks it or signs in anew. */
export interface KeyringLocked {
  kind: 'keyring-locked';
}

export type Started = SignedOut | SignedIn | KeyringLocked;

type LocalDatabase = StoreDatabase & SyncEngine & { close(): Promise<void> };

export interface StartOptions {
  storage?: Storage | null;
  userAgent?: string;
  fetch?: typeof fetch;
  openDatabase?: (userId: string) => Promise<LocalDatabase>;
  /** Starts the page anew; used when the session named after a kept start differs from it. */
  reload?: () => void;
}

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** True when the keyring's prompt is up before the service named the session's user. */
async function keyringAsks(asked: Promise<unknown>, fetchImpl?: typeof fetch): Promise<boolean> {
  const answered = asked.then(
    () => false,
    () => false,
  );
  return Promise.race([answered, keyringState(fetchImpl).then((state) => (state === 'waiting' ? true : answered))]);
}

export async function startApp(options: StartOptions = {}): Promise<Started> {
  applyStoredLanguage();
  const storage = options.storage === undefined ? pageStorage() : options.storage;
  const clientOptions = options.fetch ? { fetch: options.fetch } : {};

  const account = createServiceClient('account', clientOptions);
  const firstList = firstListCache(storage);
  const auth = createAuthApi(account, {
    beforeSignOut: () => {
      firstList.forget();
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

  let user: SessionUser | null;
  try {
    const asked = sessionUser(account, storage);
    const kept = cached && (await keyringAsks(asked, options.fetch)) ? cached : null;
    user = kept ?? (await asked);
    if (kept) {
      // The shell holds the session's requests until the keyring's prompt is answered; this
      // start goes on with the user seen last, and starts anew only if the answer differs.
      const reload = options.reload ?? (() => location.reload());
      asked.then(
        (named) => named?.id !== kept.id && reload(),
        () => reload(),
      );
    }
  } catch (error) {
    void early?.then(discard);
    // The kept list and the cached user stay: the session they belong to is still there.
    if (isKeyringLocked(error)) return { kind: 'keyring-locked' };
    throw error;
  }
  mark('fq:session');
  if (!user) {
    void early?.then(discard);
    firstList.forget();
    return { kind: 'signed-out', auth, account };
  }

  const device = deviceIdentity(user.id, storage, options.userAgent ?? navigator.userAgent);
  const database = (async () => {
    const opened = early ? await early : null;
    if (opened && opened.id === user.id) return opened.db;
    discard(opened);
    return open(user.id);
  })();
  void database.catch(() => {}); // reported through the start or through `ready`
  // Read only for the user the service named (or the cached one offline); another user's
  // entry is removed here.
  const cachedList = firstList.read(user.id);
  const openedFirst = cachedList ? null : await database;
  if (openedFirst) mark('fq:database');
  const [{ createDataStore }, { createSyncControl, syncControlWhenOpen }, { createConnector }] = await (signedInCode ??
    loadSignedInCode());
  const syncClient = createServiceClient('sync', clientOptions);
  const connect = (db: LocalDatabase, store: DataStore) => {
    const sync = createSyncControl({ store, engine: db });
    sync.connectWith(createConnector({ client: syncClient, device, control: sync }));
    return sync;
  };

  if (!openedFirst) mark('fq:kept-list'); // this start paints the kept list
  const store = createDataStore({ db: openedFirst ?? database, user, cachedList });
  firstList.follow(store, user.id);
  if (openedFirst) {
    const sync = connect(openedFirst, store);
    return { kind: 'signed-in', auth, account, user, device, store, sync, ready: Promise.resolve() };
  }
  const connected = database.then((db) => {
    mark('fq:database');
    return connect(db, store);
  });
  const sync = syncControlWhenOpen(connected);
  const ready = connected.then(() => {});
  return { kind: 'signed-in', auth, account, user, device, store, sync, ready };
}
