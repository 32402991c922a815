// page/about.html in headless chromium at the About window's inner size: the version line with
// and without the version script, and that everything fits the fixed window.
//   ABOUT_SCREENSHOT_DIR=/tmp/x node --test tests/menu/about-page.test.mjs  also saves PNGs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const aboutPath = path.resolve(here, '../../page/about.html');
const aboutUrl = pathToFileURL(aboutPath).href;
const EM_DASH = '\u2014';

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
});
after(() => browser?.close());

// Opens the page at 360 x 280 with `script` (if any) run before the page's own scripts.
async function openAbout(script) {
  const page = await browser.newPage({ viewport: { width: 360, height: 280 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (script !== undefined) await page.addInitScript(script);
  await page.goto(aboutUrl);
  return { page, errors };
}

async function versionLine(page) {
  return page.locator('.version').textContent();
}

test('the version script fills the version line', async (t) => {
  const { page, errors } = await openAbout('window.__APP_VERSION__ = "1.5.0";');
  t.after(() => page.close());
  assert.equal(await versionLine(page), 'Version 1.5.0');
  assert.equal(await page.title(), 'About Lumipen');
  assert.deepEqual(errors, []);
  if (process.env.ABOUT_SCREENSHOT_DIR) {
    await page.screenshot({ path: path.join(process.env.ABOUT_SCREENSHOT_DIR, 'about-1.5.0.png') });
  }
});

test('a missing or false-like version shows the em dash', async () => {
  const cases = [
    undefined, // no version script at all
    'window.__APP_VERSION__ = "";', // the script's fallback when the version cannot be written
    'window.__APP_VERSION__ = null;',
    'window.__APP_VERSION__ = 0;',
  ];
  for (const script of cases) {
    const { page, errors } = await openAbout(script);
    try {
      assert.equal(await versionLine(page), `Version ${EM_DASH}`, `script: ${script}`);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  }
});

test('the markup carries the em dash before any script runs', () => {
  const html = readFileSync(aboutPath, 'utf8');
  assert.match(html, /<span id="app-version">\u2014<\/span>/);
  assert.match(html, /<html lang="en">/);
  assert.match(html, /<meta charset="UTF-8">/);
});

test('everything fits the fixed 360 x 280 window, centred', async (t) => {
  const { page } = await openAbout('window.__APP_VERSION__ = "1.5.0";');
  t.after(() => page.close());
  const layout = await page.evaluate(() => {
    const box = (sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    return {
      scrollWidth: document.documentElement.scrollWidth,
      scrollHeight: document.documentElement.scrollHeight,
      icon: box('svg.icon'),
      heading: box('h1'),
      credit: box('.credit'),
      content: box('.about'),
      headingText: document.querySelector('h1').textContent,
      creditText: document.querySelector('.credit').textContent,
      selectable: getComputedStyle(document.body).userSelect,
    };
  });
  assert.ok(layout.scrollWidth <= 360 && layout.scrollHeight <= 280, JSON.stringify(layout));
  assert.equal(layout.icon.width, 96);
  assert.equal(layout.icon.height, 96);
  assert.ok(Math.abs((layout.icon.left + layout.icon.right) / 2 - 180) < 1, 'icon centred');
  const middle = (layout.content.top + layout.content.bottom) / 2;
  assert.ok(Math.abs(middle - 140) < 1, `content centred vertically (${middle})`);
  assert.ok(layout.icon.bottom <= layout.heading.top && layout.heading.bottom <= layout.credit.top);
  assert.equal(layout.headingText, 'Lumipen');
  assert.equal(layout.creditText, 'A small, focused DOCX editor.');
  assert.equal(layout.selectable, 'none');
});
