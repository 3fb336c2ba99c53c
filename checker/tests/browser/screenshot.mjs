// node checker/tests/browser/screenshot.mjs [--step N] PAGE OUT.png
//   A picture of a report page (checker/page.py) as Chromium shows it,
//   1100 by 900 pixels, opened at step N (default 1) and scrolled to the
//   run: the README's picture.
//   Chromium is $CHROMIUM, else the chromium on PATH.

import { chromium } from 'playwright-core';
import { accessSync, constants } from 'node:fs';
import { delimiter, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const args = process.argv.slice(2);
let step = 1;
if (args[0] === '--step') {
  step = Number(args[1]);
  args.splice(0, 2);
}
if (args.length !== 2 || !Number.isInteger(step) || step < 1) {
  console.error('usage: node checker/tests/browser/screenshot.mjs [--step N] PAGE OUT.png');
  process.exit(2);
}
const [page, out] = args.map((path) => resolve(path));

function onPath(name) {
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    try {
      accessSync(join(folder, name), constants.X_OK);
      return join(folder, name);
    } catch {
      // not in this folder
    }
  }
  return null;
}
const executablePath = process.env.CHROMIUM || onPath('chromium');
if (!executablePath) {
  console.error('screenshot.mjs: chromium is missing (Debian\'s package chromium)');
  process.exit(2);
}

const browser = await chromium.launch({
  executablePath,
  args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  // Without motion from the start: the source's box is scrolled to the
  // step's line at once, not in the middle of gliding there.
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 }, colorScheme: 'light',
    reducedMotion: 'reduce' });
  const tab = await context.newPage();
  await tab.goto(pathToFileURL(page).href + '#step=' + step);
  await tab.waitForFunction((n) => document.querySelector('#position')?.textContent.startsWith(`Step ${n} `), step);
  // The run, which comes below the checks.
  await tab.evaluate(() => document.querySelector('#run')?.scrollIntoView());
  await tab.screenshot({ path: out });
} finally {
  await browser.close();
}
