// The routed application: the signed-out screens, or the frame of the signed-in application.
// The signed-in half is its own chunk, so a signed-out start parses none of it.
import { lazy, Suspense } from 'react';
import { BrowserRouter, Navigate, Route, Routes, useLocation } from 'react-router';
import type { Started } from '../data/startup';
import { ResetPage, SignUpPage } from './auth/AccountPages';
import { LoginPage } from './auth/LoginPage';
import { KeyringLockedPage } from './KeyringLockedPage';
import { signedOutRedirect } from './routes';
import type { AuthApi } from '../data/auth';

type SignedInModule = typeof import('./SignedInApp');
let signedInChunk: Promise<SignedInModule> | undefined;
let signedInLoaded: SignedInModule | undefined;

/** Starts loading the signed-in screens; called early when a signed-in start is likely. */
export function preloadSignedInApp(): Promise<SignedInModule> {
  signedInChunk ??= import('./SignedInApp').then((m) => (signedInLoaded = m));
  return signedInChunk;
}

const SignedInApp = lazy(() => preloadSignedInApp().then((m) => ({ default: m.SignedInApp })));

export function App({ started }: { started: Started }) {
  return (
    <BrowserRouter>
      {started.kind === 'signed-in' && signedInLoaded ? (
        // Loaded already: rendered at once, not through a suspended first render, which React
        // may hold back for a few hundred milliseconds before showing its content.
        <signedInLoaded.SignedInApp started={started} />
      ) : started.kind === 'signed-in' ? (
        <Suspense fallback={null}>
          <SignedInApp started={started} />
        </Suspense>
      ) : started.kind === 'keyring-locked' ? (
        <KeyringLockedPage />
      ) : (
        <SignedOutApp auth={started.auth} />
      )}
    </BrowserRouter>
  );
}

function SignedOutApp({ auth }: { auth: AuthApi }) {
  const location = useLocation();
  const redirect = signedOutRedirect(location);
  if (redirect !== null) return <Navigate to={redirect} replace />;
  return (
    <Routes>
      <Route path="/login" element={<LoginPage auth={auth} />} />
      <Route path="/signup" element={<SignUpPage auth={auth} />} />
      <Route path="/reset" element={<ResetPage auth={auth} />} />
    </Routes>
  );
}
