// Files in the real window: the program signs in to the reference service, a new note gets an
// image and a PDF pasted into it, both upload through the window's own scheme and land whole on
// the service, the image shows from there, and the PDF's attachment page opens showing it.
// Leaves app.log, attach-note.png and attach-pdf.png behind.
import { createHash } from 'node:crypto';
import { createWriteStream, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, sleep, until } from './common.mjs';
import { referenceSession } from './referenceSession.mjs';
import { screenFile, xwdToPng } from './screenshot.mjs';

const [app, artefacts, root] = process.argv.slice(2);

// A 2×2 PNG and a one-page PDF.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR42mP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
);
function onePagePdf(text) {
  const stream = `BT /F1 36 Tf 72 700 Td (${text}) Tj ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>',
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
  ];
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}
const pdf = onePagePdf('Pasted in the desktop window');
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

const log = createWriteStream(join(artefacts, 'app.log'));
const session = referenceSession({ root, artefacts, log });
mkdirSync(session.home, { recursive: true });
const started = Date.now();
try {
  await session.startService();
  const { email } = await session.signUp('attach');
  const inspector = await session.startProgram(app);
  const evaluate = (expression) => inspector.evaluate(expression);
  const onPage = session.onPage;
  await session.signInThroughWindow(email);

  await until('the New note button', 30_000, () => evaluate("!!document.querySelector('button.new-note')"));
  await evaluate("document.querySelector('button.new-note').click()");
  const notePath = await until('the new note', 30_000, () =>
    evaluate('location.pathname').then((p) => (/^\/notes\/[0-9a-f-]{36}$/.test(p) ? p : null), () => null),
  );
  const noteId = notePath.split('/').pop();
  await until('the editor', 30_000, () => evaluate("!!document.querySelector('.note-editor')"));

  // Where the page sends its PUTs, as the engine resolves them.
  await evaluate(`(() => {
    window.smokePuts = [];
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url, ...rest) {
      if (method === 'PUT') window.smokePuts.push(new URL(url, location.href).origin);
      return open.call(this, method, url, ...rest);
    };
    return true;
  })()`);
  // Pasted as the clipboard hands files over: the page reads, hashes and sends them itself.
  const paste = (name, type, bytes) =>
    evaluate(`(() => {
      const data = new DataTransfer();
      data.items.add(new File([Uint8Array.from(atob(${JSON.stringify(bytes.toString('base64'))}), (c) => c.charCodeAt(0))], ${JSON.stringify(name)}, { type: ${JSON.stringify(type)} }));
      document.querySelector('.note-editor').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      return true;
    })()`);
  await paste('dot.png', 'image/png', png);
  await until('the image in the note, shown from the service', 60_000, () =>
    evaluate("(() => { const img = document.querySelector('.note-editor img[src^=\"/api/attachments/\"]'); return !!img && img.complete && img.naturalWidth === 2; })()"),
  );
  console.log('ok - the pasted image shows in the note from the service');
  await paste('scan.pdf', 'application/pdf', pdf);
  await until('the PDF to upload', 60_000, () =>
    evaluate("document.querySelector('.attachment-card[data-kind=pdf]')?.dataset.state === 'uploaded'"),
  );
  console.log('ok - the pasted PDF uploaded');

  // Both PUTs went to the window's own origin, which alone hands them on to the service.
  expect('both uploads went to the window scheme', await evaluate('window.smokePuts'), ['fernquill://localhost', 'fernquill://localhost']);
  expect(
    'the service holds both files whole, ready, in the note',
    session.serviceRows('SELECT file_name, sha256, size_bytes, status FROM attachments WHERE note_id = ? ORDER BY file_name', noteId),
    [
      { file_name: 'dot.png', sha256: sha256(png), size_bytes: png.length, status: 'ready' },
      { file_name: 'scan.pdf', sha256: sha256(pdf), size_bytes: pdf.length, status: 'ready' },
    ],
  );
  xwdToPng(screenFile(artefacts), join(artefacts, 'attach-note.png'), { x: 0, y: 0, width: 1280, height: 800 });

  await evaluate("document.querySelector('.attachment-card[data-kind=pdf] .attachment-actions button').click()");
  await until('the attachment page', 30_000, onPage(/^\/attachment\/[0-9a-f-]{36}$/));
  const shown = await until('the PDF on its page', 60_000, () =>
    evaluate(
      "document.querySelector('iframe.attachment-pdf') ? 'frame' : document.querySelector('canvas.pdf-page') ? 'pages' : null",
    ),
  );
  console.log(`ok - the PDF's page shows it (${shown === 'frame' ? "the engine's viewer" : 'drawn pages'})`);
  if (shown === 'pages') {
    // Drawn pages are checked for ink: a blank canvas would mean the PDF never rendered.
    await until('ink on the first page', 30_000, () =>
      evaluate(`(() => {
        const c = document.querySelector('canvas.pdf-page');
        const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        for (let i = 0; i < px.length; i += 4) if (px[i] < 128) return true;
        return false;
      })()`),
    );
    console.log('ok - the first page has ink on it');
  }
  // The engine's viewer takes a moment to draw under a virtual display.
  await sleep(3000);
  xwdToPng(screenFile(artefacts), join(artefacts, 'attach-pdf.png'), { x: 0, y: 0, width: 1280, height: 800 });
  console.log(`attach test passed in ${((Date.now() - started) / 1000).toFixed(0)} s`);
} catch (error) {
  // What the window showed, for the failure's report.
  try {
    xwdToPng(screenFile(artefacts), join(artefacts, 'attach-failed.png'), { x: 0, y: 0, width: 1280, height: 800 });
    console.error(`# page: ${await session.inspector?.evaluate("location.pathname + ' ' + (document.querySelector('.note-editor')?.innerHTML ?? document.body.innerText).slice(0, 2000)")}`);
  } catch {
    // the window is gone too
  }
  throw error;
} finally {
  session.close();
  log.end();
}
