// The reader on a page of its own, for the browser tests and figures that need many books:
// ?book=NAME opens /books/NAME.epub under the place key NAME.
import { createRoot } from 'react-dom/client';
// The app registers its screens' texts when the signed-in part loads; this page has no such part.
import '../../src/i18n/app';
import '../../src/styles.css';
import { ReaderView } from '../../src/screens/reader/ReaderView';

const params = new URLSearchParams(location.search);
const name = params.get('book') ?? 'book';
const root = createRoot(document.getElementById('root')!);
document.documentElement.style.height = '100%';

fetch(`/books/${encodeURIComponent(name)}.epub`)
  .then((answer) => answer.arrayBuffer())
  .then((buffer) => {
    root.render(
      // As on the attachment page: the file's name above the reader, in the page's main part.
      <main style={{ height: '100vh', display: 'grid', gridTemplateRows: 'auto 1fr' }}>
        <h1 style={{ margin: 0, padding: '0.4rem 1rem', fontSize: '1rem' }}>{name}.epub</h1>
        <ReaderView
          bytes={new Uint8Array(buffer)}
          placeKey={name}
          fileName={`${name}.epub`}
          onDownload={() => {
            document.title = 'download';
          }}
        />
      </main>,
    );
  });
