// Accessibility and screenshots for the browser tests.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { expect } from 'vitest';
import type { Page } from 'playwright-core';

const require = createRequire(import.meta.url);
const AXE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const SHOTS = process.env.FERNQUILL_SHOTS;

/** axe-core over the page: no violations. (Evaluated through the debugger, which the page's
 *  content security policy does not govern.) */
export async function expectAccessible(page: Page): Promise<void> {
  // A toast still fading in has the contrast of its faded colours: judge the page as it settles.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime ?? Infinity))
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
  await page.evaluate(AXE);
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(): Promise<{ violations: { id: string; nodes: { target: unknown }[] }[] }> } }).axe;
    const result = await axe.run();
    return result.violations.map((v) => `${v.id}: ${JSON.stringify(v.nodes.map((n) => n.target))}`);
  });
  expect(violations).toEqual([]);
}

/** Saves a screenshot when FERNQUILL_SHOTS names a folder. */
export async function shot(page: Page, name: string): Promise<void> {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

/** Saves the page as it is, then in the dark theme, then dark in a 600 px window; the theme is
 *  set on the page alone (nothing stored) and the window's size comes back afterwards. */
export async function shotsInEveryLook(page: Page, name: string): Promise<void> {
  if (!SHOTS) return;
  await shot(page, name);
  const theme = await page.evaluate(() => document.documentElement.dataset.theme ?? null);
  const size = page.viewportSize();
  await page.evaluate(() => (document.documentElement.dataset.theme = 'dark'));
  await shot(page, `${name}-dark`);
  if (size) {
    await page.setViewportSize({ width: 600, height: size.height });
    await page.waitForTimeout(200);
    await shot(page, `${name}-dark-600`);
    await page.setViewportSize(size);
  }
  await page.evaluate((theme) => {
    if (theme === null) delete document.documentElement.dataset.theme;
    else document.documentElement.dataset.theme = theme;
  }, theme);
}
