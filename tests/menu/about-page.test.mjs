// page/about.html in headless chromium at the About window's inner size: the version line with
// and without the version script, the licence, the usage event and the Credits link to the
// third-party notice (from the assembled page folder, LUMIPEN_PAGE_DIR), and that everything fits
// the fixed window.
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
      licence: box('.licence'),
      usage: box('.usage'),
      content: box('.about'),
      headingText: document.querySelector('h1').textContent,
      creditText: document.querySelector('.credit').textContent,
      licenceText: document.querySelector('.licence').textContent,
      usageText: document.querySelector('.usage').textContent,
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
  assert.ok(layout.credit.bottom <= layout.licence.top && layout.licence.bottom <= layout.usage.top);
  assert.ok(layout.usage.bottom <= 280 && layout.icon.top >= 0, 'the lines stay inside the window');
  assert.equal(layout.headingText, 'Lumipen');
  assert.equal(layout.creditText, 'A small, focused DOCX editor.');
  assert.equal(layout.licenceText, 'Free software under the GNU AGPL 3.0 or later \u00b7 Credits');
  assert.equal(layout.usageText,
    'The editing engine sends one usage event to its maker after each document load.');
  assert.equal(layout.selectable, 'none');
});

// The About window's pages as the shell serves them: from the assembled page folder, one origin.
const PAGE_DIR = process.env.LUMIPEN_PAGE_DIR;
const ORIGIN = 'http://lumipen.test';

async function openServedAbout(t) {
  const page = await browser.newPage({ viewport: { width: 360, height: 280 } });
  t.after(() => page.close());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.route(`${ORIGIN}/**`, (route) =>
    route.fulfill({ path: path.join(PAGE_DIR, decodeURIComponent(new URL(route.request().url()).pathname)) }));
  await page.addInitScript('window.__APP_VERSION__ = "1.5.0";');
  await page.goto(`${ORIGIN}/about.html`);
  return { page, errors };
}

test('Credits shows the third-party notice in the About window, and leads back', { skip: !PAGE_DIR && 'LUMIPEN_PAGE_DIR is not set' }, async (t) => {
  const { page, errors } = await openServedAbout(t);
  await page.getByRole('link', { name: 'Credits' }).click();
  await page.waitForURL(`${ORIGIN}/credits.html`);
  const notice = page.locator('#notice');
  await notice.filter({ hasText: 'SuperDoc 1.38.0' }).waitFor();
  const text = await notice.textContent();
  assert.equal(text, readFileSync(path.join(PAGE_DIR, 'THIRD-PARTY-NOTICES.txt'), 'utf8'));
  for (const part of ['GNU Affero General Public License', 'Vue 3.5.34', 'nlohmann-json', 'Brotli',
    'sends one usage event to its maker']) {
    assert.ok(text.includes(part), `the notice names ${part}`);
  }
  // The notice scrolls inside the fixed window; the page itself does not.
  const sizes = await page.evaluate(() => ({
    page: document.documentElement.scrollHeight,
    notice: document.getElementById('notice').scrollHeight,
    box: document.getElementById('notice').clientHeight,
  }));
  assert.ok(sizes.page <= 280 && sizes.notice > sizes.box, JSON.stringify(sizes));
  assert.equal(await page.title(), 'About Lumipen');

  await page.getByRole('link', { name: /About/ }).click();
  await page.waitForURL(`${ORIGIN}/about.html`);
  assert.equal(await versionLine(page), 'Version 1.5.0');
  assert.deepEqual(errors, []);
});
