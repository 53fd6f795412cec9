import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/inter';
import '@fontsource-variable/jetbrains-mono';
import './styles.css';
import { cachedUser } from './data/session';
import { startApp } from './data/startup';
import { App, preloadSignedInApp } from './screens/App';
import { StartFailed } from './screens/StartPage';

// A user seen last time is most likely still signed in: the signed-in screens load while the
// local database opens.
function signedInLastTime(): boolean {
  try {
    return cachedUser(globalThis.localStorage ?? null) !== null;
  } catch {
    return false;
  }
}

const root = document.getElementById('root');
if (root) {
  if (signedInLastTime()) void preloadSignedInApp().catch(() => {});
  const view = createRoot(root);
  startApp().then(
    async (started) => {
      // Usually loaded by now; waiting here lets the first render show the screens directly.
      if (started.kind === 'signed-in') await preloadSignedInApp().catch(() => {});
      view.render(
        <StrictMode>
          <App started={started} />
        </StrictMode>,
      );
      // A start on the kept first list shows the screens before the database is open.
      if (started.kind === 'signed-in') {
        started.ready.catch((error: unknown) => {
          console.error('[start]', error);
          view.render(<StartFailed />);
        });
      }
    },
    (error: unknown) => {
      console.error('[start]', error);
      view.render(<StartFailed />);
    },
  );
}
