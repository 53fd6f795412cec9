// The frame of the signed-in application with its session check and its reaction when the
// service ends the session.
// First: the signed-in screens' texts must be in the tables before any screen shows one.
import '../i18n/app';
import { Suspense, useEffect, useMemo, useRef } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router';
import { checkSession, sessionEndOf, signOut, startSessionChecks, type SignOutOptions } from '../data/session';
import type { SignedIn } from '../data/startup';
import { NewPasswordPage } from './auth/AccountPages';
import { LoginPage } from './auth/LoginPage';
import { AppContext, type AppServices } from './app/context';
import { Frame } from './frame/Frame';
import { PAGES } from './pages/pageTable';
import { useReminders } from './calendar/useReminders';
import { signedInRedirect } from './routes';

import { createToasts } from './toast/toasts';
import { createAttachmentFiles } from '../files/attachmentFiles';
import { createUploadJournal } from '../files/uploadJournal';
import { useOfflineFiles } from './files/OfflineFilesLine';
import { ToastHost } from './toast/ToastHost';

function go(url: string): void {
  window.location.assign(url);
}

export function SignedInApp({ started }: { started: SignedIn }) {
  const location = useLocation();
  const toasts = useMemo(() => createToasts(), []);
  // Set while a sign-out runs: the sessions it ends must not send the page to "expired" before
  // the local database is emptied and the sign-out's own page is reached.
  const leaving = useRef(false);

  const services = useMemo<AppServices>(() => {
    const out = async (options?: SignOutOptions) => {
      leaving.current = true;
      try {
        const refusal = await signOut({ auth: started.auth, sync: started.sync, go }, options);
        if (refusal !== null) leaving.current = false;
        return refusal;
      } catch (error) {
        leaving.current = false;
        throw error;
      }
    };
    const files = createAttachmentFiles(
      started.store,
      started.account,
      createUploadJournal(globalThis.localStorage ?? null, started.user.id),
    );
    return { ...started, signOut: out, toast: toasts.show, files };
  }, [started, toasts]);

  useSessionEnd(services, leaving);
  useReminders(services);
  useOfflineFiles(services.store);

  const redirect = signedInRedirect(location);
  if (redirect !== null) return <Navigate to={redirect} replace />;

  return (
    <AppContext.Provider value={services}>
      <Routes>
        <Route path="/login" element={<LoginPage auth={started.auth} />} />
        <Route path="/reset-password" element={<NewPasswordPage auth={started.auth} />} />
        <Route
          path="*"
          element={
            <Frame>
              <Suspense fallback={null}>
                <Routes>
                  {PAGES.map((page) => (
                    <Route key={page.path} path={page.path} element={page.element} />
                  ))}
                </Routes>
              </Suspense>
            </Frame>
          }
        />
      </Routes>
      <ToastHost toasts={toasts} />
    </AppContext.Provider>
  );
}

/**
 * Leaves the application when the service removed this device (local copy discarded) or
 * ended the session (local copy kept), seen either by the sync or by the session check.
 */
function useSessionEnd(app: AppServices, leaving: { current: boolean }): void {
  useEffect(() => {
    const { store, device, account } = app;
    function leave(end: 'revoked' | 'expired'): void {
      if (leaving.current) return;
      if (end === 'revoked') {
        device.forget();
        void app.signOut({ discard: true, reason: 'revoked' });
      } else {
        leaving.current = true;
        go('/login?error=expired');
      }
    }
    const follow = () => {
      const end = sessionEndOf(store.getSnapshot());
      if (end) leave(end);
    };
    follow();
    const unsubscribe = store.subscribe(follow);
    const stopChecks = startSessionChecks({
      check: () => checkSession(account, device.id),
      onOutcome: (outcome) => leave(outcome === 'revoked' ? 'revoked' : 'expired'),
    });
    return () => {
      unsubscribe();
      stopChecks();
    };
  }, [app, leaving]);
}
