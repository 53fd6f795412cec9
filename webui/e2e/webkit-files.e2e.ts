// Files in WebKitGTK, the engine of the desktop program: an image and a PDF pasted into a note
// upload (the page sends ArrayBuffers, which the engine takes where it refuses file bodies), and
// the PDF opens on its attachment page.
import { writeFileSync } from 'node:fs';
import { expect, it } from 'vitest';
import { makePdf } from '../../service/test/pdfFixture';
import { until } from './webdriver';
import { signUpInWebKit, webKitAgainstStack } from './webkitStack';

const webkit = webKitAgainstStack();

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR42mP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==';
const PASTE = `
  const [name, type, b64] = arguments;
  const data = new DataTransfer();
  data.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name, { type }));
  document.querySelector('.note-editor').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
`;

it('uploads a pasted image and PDF in WebKitGTK and opens the PDF on its page', { timeout: 360_000 }, async () => {
  const { page, host } = await webkit.open();
  const shots = process.env.FERNQUILL_SHOTS ?? '/tmp';
  await signUpInWebKit(page, host, 'webkit-files');
  await page.click(await until('the New note button', () => page.find('button.new-note')));
  await until('the new note', async () => /\/notes\/[0-9a-f-]{36}$/.test(await page.url()));
  await until('the editor', () => page.find('.note-editor'));

  await page.run(PASTE, 'dot.png', 'image/png', PNG);
  await until('the image', () => page.run<boolean>("return !!document.querySelector('.note-editor img[src^=\"/api/attachments/\"]')"));
  await page.run(PASTE, 'scan.pdf', 'application/pdf', makePdf({ pages: ['scanned in webkit'] }).toString('base64'));
  try {
    await until('the PDF to upload', () =>
      page.run<boolean>("return document.querySelector('.attachment-card[data-kind=pdf]')?.dataset.state === 'uploaded'"),
    );
  } catch (error) {
    writeFileSync(`${shots}/webkit-files-failed.png`, await page.screenshot());
    throw error;
  }
  writeFileSync(`${shots}/webkit-files-note.png`, await page.screenshot());

  await page.run("document.querySelector('.attachment-card[data-kind=pdf] .attachment-actions button').click()");
  await until('the attachment page', async () => /\/attachment\/[0-9a-f-]{36}$/.test(await page.url()));
  const shown = await until('the PDF on its page', () =>
    page.run<string | null>(
      "return document.querySelector('iframe.attachment-pdf') ? 'frame' : document.querySelector('canvas.pdf-page') ? 'pages' : null",
    ),
  );
  expect(['frame', 'pages']).toContain(shown);
  // The built-in viewer takes a few seconds to draw under a virtual display.
  await new Promise((r) => setTimeout(r, 8000));
  writeFileSync(`${shots}/webkit-files-pdf.png`, await page.screenshot());
  console.log(`WebKitGTK shows the PDF as: ${shown}`);
  await host.close();
});
