// The engine's script loads in the background after the start screen is painted: with its
// response held back, the start screen is up and answers, and what the user asked for meanwhile
// (open a recent document, New) waits for the engine and then happens.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openAppPage, closeAppPage, viewModel } from './support/browser.mjs';
import { bridgeRecord } from './support/fake-bridge.mjs';
import { waitForNewEngine, waitForTitle, fixtureBase64 } from './support/editor.mjs';

const REPORT = '/home/ann/Report.docx';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function openHeld(bridge = {}) {
  const opened = await openAppPage(browser, { bridge, holdEngine: true });
  const { page } = opened;
  // The page asked for the engine after the start screen was up, and does not have it.
  await page.engineRequested;
  await page.locator('.start-screen .template-tile').first().waitFor();
  assert.equal(await page.evaluate(() => typeof window.SuperDoc), 'undefined');
  return opened;
}

const engineInstance = (page) => page.evaluate(() => window.__appModule.session.instance !== null);

describe('the start screen while the engine script is held back', () => {
  test('a recent document clicked before the engine arrives is read, named, and opened once it arrives', async () => {
    const opened = await openHeld({ files: { [REPORT]: fixtureBase64('report.docx') } });
    const { page } = opened;
    try {
      await page.evaluate((path) => localStorage.setItem('quorvel-recents', JSON.stringify([path])), REPORT);
      // The recent list is read when the start screen is shown: show it again.
      await viewModel(page, (vm) => (vm.view = 'editor'));
      await viewModel(page, (vm) => (vm.view = 'start'));
      await page.locator('.recent-row', { hasText: 'Report.docx' }).click();

      await waitForTitle(page, 'Report.docx — Lumipen');
      await page.waitForFunction(
        (path) => window.__fakeBridge.record.commands.some((c) => c.name === 'read_file' && c.args.path === path),
        REPORT,
      );
      assert.equal(await engineInstance(page), false, 'no engine instance before the script has run');

      page.releaseEngine();
      await waitForNewEngine(page);
      await page.locator('.doc-editor .superdoc-page').first().waitFor();
      assert.equal(await page.title(), 'Report.docx — Lumipen');
      assert.deepEqual((await bridgeRecord(page)).alerts, []);
      // The engine's style sheet sits before the page's own, as a link in the head had it.
      const sheets = await page.evaluate(() =>
        [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
      );
      assert.deepEqual(sheets, ['./vendor/superdoc.css', './styles/style.css']);
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await closeAppPage(opened);
    }
  });

  test('Open and Blank answer at once; the blank document starts when the engine arrives', async () => {
    const opened = await openHeld();
    const { page } = opened;
    try {
      // Open asks for a file at once (cancelled: nothing else happens).
      await page.locator('.recent-open-btn', { hasText: 'Open' }).click();
      await page.waitForFunction(() => window.__fakeBridge.record.dialogs.some((d) => d.kind === 'open'));
      assert.equal(await viewModel(page, (vm) => vm.view), 'start');

      await page.locator('.template-tile', { hasText: 'Blank' }).click();
      await waitForTitle(page, 'Untitled — Lumipen');
      assert.equal(await page.locator('section.doc-editor').isVisible(), true);
      assert.equal(await engineInstance(page), false);

      page.releaseEngine();
      await waitForNewEngine(page);
      await page.locator('.doc-editor .superdoc-page').first().waitFor();
      assert.deepEqual((await bridgeRecord(page)).alerts, []);
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await closeAppPage(opened);
    }
  });

  test('an engine script that fails to load is reported by the flow that waited for it; the next flow loads it', async () => {
    const opened = await openHeld();
    const { page } = opened;
    try {
      await page.locator('.template-tile', { hasText: 'Blank' }).click();
      await waitForTitle(page, 'Untitled — Lumipen');
      page.releaseEngine('fail');
      await page.waitForFunction(() => window.__fakeBridge.record.alerts.length > 0);
      assert.deepEqual((await bridgeRecord(page)).alerts, [
        'Failed to load template: Error: the editing engine (./vendor/superdoc.min.js) could not be loaded',
      ]);
      await page.locator('.start-screen').waitFor();
      assert.equal(await engineInstance(page), false);

      await page.locator('.template-tile', { hasText: 'Blank' }).click();
      await waitForNewEngine(page);
      await page.locator('.doc-editor .superdoc-page').first().waitFor();
      assert.equal(await page.title(), 'Untitled — Lumipen');
      assert.equal((await bridgeRecord(page)).alerts.length, 1);
      // The engine's style sheet is in the page once.
      assert.equal(await page.locator('link[href="./vendor/superdoc.css"]').count(), 1);
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await closeAppPage(opened);
    }
  });
});
