import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/inter';
import '@fontsource-variable/jetbrains-mono';
import './styles.css';
import { startApp } from './data/startup';
import { App } from './screens/App';
import { StartFailed } from './screens/StartPage';

const root = document.getElementById('root');
if (root) {
  const view = createRoot(root);
  startApp().then(
    (started) =>
      view.render(
        <StrictMode>
          <App started={started} />
        </StrictMode>,
      ),
    (error: unknown) => {
      console.error('[start]', error);
      view.render(<StartFailed />);
    },
  );
}
