// Typing into a note in WebKitGTK, the engine of the desktop program (Chromium is not enough for
// input handling): real key events through WebKit's WebDriver under a virtual display, against
// the development host and the reference service. The typed text must reach the local database
// (the derived note row the list reads, and the document rows a reload reads) and the service.
import { writeFileSync } from 'node:fs';
import { expect, it } from 'vitest';
import { serviceRow } from './service';
import { until } from './webdriver';
import { signUpInWebKit, webKitAgainstStack } from './webkitStack';

const webkit = webKitAgainstStack();

it('types into a note in WebKitGTK, the text reaches the local database, and Ctrl+click chooses notes', { timeout: 360_000 }, async () => {
  const { page, host } = await webkit.open();
  await signUpInWebKit(page, host, 'webkit');

  await page.click(await until('the New note button', () => page.find('button.new-note'), 60_000));
  const noteId = await until('the new note', async () => /\/notes\/([0-9a-f-]{36})$/.exec(await page.url())?.[1]);
  await until('the title field to have the focus', () => page.run<boolean>("return document.activeElement?.classList.contains('title-field')"));
  await page.typeKeys('From WebKit');
  await page.typeKeys('\uE007'); // Enter: on into the text
  await until('the editor to have the focus', () => page.run<boolean>("return document.activeElement?.classList.contains('note-editor')"));
  await page.typeKeys('# Typed in WebKit');
  await page.typeKeys('\uE007');
  await page.typeKeys('[ ] real keys, accents: déjà vu');

  const text = () => page.run<string>("return document.querySelector('.note-editor').innerText");
  expect(await until('the typed text', async () => ((await text()).includes('déjà vu') ? await text() : null))).toMatch(
    /Typed in WebKit\s+real keys, accents: déjà vu/,
  );
  expect(await page.run<number>("return document.querySelectorAll('.note-editor h1, .note-editor ul[data-type=taskList] li').length")).toBe(2);

  // The derived row in the local database feeds the note list.
  await until('the note list to show the text', () =>
    page.run<boolean>("return document.querySelector('.note-list')?.innerText.includes('Typed in WebKit real keys')"),
  );
  // A reload reads the document back from the local rows.
  await page.navigate(`${host.origin}/notes/${noteId}`);
  try {
    await until('the document after a reload', async () => (await text()).includes('déjà vu'), 90_000);
  } catch (error) {
    writeFileSync(`${process.env.FERNQUILL_SHOTS ?? '/tmp'}/webkit-failed.png`, await page.screenshot());
    console.log(await page.run<string>('return document.body.innerText'));
    throw error;
  }
  writeFileSync(`${process.env.FERNQUILL_SHOTS ?? '/tmp'}/webkit-note.png`, await page.screenshot());
  await until('the service to have the text', async () => String(serviceRow(webkit.stack().serviceData, 'notes', noteId)?.plain_text ?? '').includes('déjà vu'), 60_000);

  // A second note, then Ctrl+click on its row beside the first: the engine must hand the
  // modifier to the page rather than open the row's link in a new window.
  await page.click(await until('the New note button', () => page.find('button.new-note')));
  const secondId = await until('the second note', async () => {
    const id = /\/notes\/([0-9a-f-]{36})$/.exec(await page.url())?.[1];
    return id !== noteId && id;
  });
  await until('the title field to have the focus', () => page.run<boolean>("return document.activeElement?.classList.contains('title-field')"));
  await page.typeKeys('Second from WebKit');
  await until('the typed title', () => page.run<boolean>("return document.querySelector('.title-field')?.value === 'Second from WebKit'"));
  const row = (id: string) => until(`the row of ${id}`, () => page.find(`.note-list a[data-note="${id}"]`));
  await page.click(await row(noteId));
  await page.clickWith(await row(secondId), '\uE009');
  const heading = "return document.querySelector('.selection-panel h2')?.textContent ?? ''";
  try {
    await until('two notes chosen', async () => (await page.run<string>(heading)) === '2 notes selected');
  } catch (error) {
    writeFileSync(`${process.env.FERNQUILL_SHOTS ?? '/tmp'}/webkit-selection-failed.png`, await page.screenshot());
    throw error;
  }
  expect(await page.run<number>("return document.querySelectorAll('.note-list li.chosen').length")).toBe(2);
  expect(await page.windows()).toHaveLength(1);
  // The title typed just before leaving the note was kept.
  await until('the kept title in the list', () =>
    page.run<boolean>(`return !!document.querySelector('.note-list a[data-note="${secondId}"]')?.innerText.includes('Second from WebKit')`),
  );
  writeFileSync(`${process.env.FERNQUILL_SHOTS ?? '/tmp'}/webkit-selection.png`, await page.screenshot());
  await page.typeKeys('\uE017'); // Delete: both to the trash
  await until('both in the trash', () =>
    page.run<boolean>("return document.querySelector('.toast-text')?.textContent === '2 notes moved to trash'"),
  );
  await host.close();
});
