// Import in WebKitGTK, the engine of the desktop program: a Markdown file dropped on the
// Import and export tab is sent as an ArrayBuffer (the engine refuses file bodies) through
// the host to the service, and the import finishes.
import { writeFileSync } from 'node:fs';
import { it } from 'vitest';
import { until } from './webdriver';
import { signUpInWebKit, webKitAgainstStack } from './webkitStack';

const webkit = webKitAgainstStack();

// A drop as the tab receives it; the event's own data transfer cannot be set from a script.
const DROP = `
  const [name, text] = arguments;
  const file = new File([text], name);
  const drop = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(drop, 'dataTransfer', { value: { files: [file], types: ['Files'] } });
  document.querySelector('.import-drop').dispatchEvent(drop);
`;

it('imports a dropped Markdown file in WebKitGTK', { timeout: 360_000 }, async () => {
  const { page, host } = await webkit.open();
  const shots = process.env.FERNQUILL_SHOTS ?? '/tmp';
  await signUpInWebKit(page, host, 'webkit-transfers');
  await page.navigate(`${host.origin}/settings/transfers`);
  try {
    // Without a notebook chosen (none may have arrived by sync yet) the service takes the default one.
    await until('the import section', () => page.find('.import-drop'));
    await page.run(DROP, 'Groceries.md', '# Groceries\n\n- apples\n- bread\n');
    await until('the finished import', () =>
      page.run<boolean>("return document.querySelector('.toast-text')?.textContent === 'Import finished: 1 note'"),
    );
  } catch (error) {
    writeFileSync(`${shots}/webkit-transfers-failed.png`, await page.screenshot());
    throw error;
  }
  writeFileSync(`${shots}/webkit-transfers.png`, await page.screenshot());
  await host.close();
});
