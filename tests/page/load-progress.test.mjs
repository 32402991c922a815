// A long load's progress and its Cancel, in headless chromium with the real engine and a fake
// bridge. Each load is held at one stage by the test (the engine's script held back: before any
// engine exists; the engine's ready held back: the engine has the document and lays it out), so
// the progress is up for as long as the test needs, whatever the machine's speed.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openAppPage, closeAppPage, viewModel } from './support/browser.mjs';
import { bridgeRecord } from './support/fake-bridge.mjs';
import {
  waitForNewEngine, waitForTitle, fixtureBase64, holdEngineReady, releaseEngineReady,
} from './support/editor.mjs';

const REPORT = '/home/ann/Quarterly Report.docx';
const LETTER = '/home/ann/Letter.docx';
const files = { [REPORT]: fixtureBase64('report.docx'), [LETTER]: fixtureBase64('letter.docx') };

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const progress = (page) => page.locator('.load-progress');
const stageTexts = (page) =>
  page.locator('.load-progress-stage').evaluateAll((items) =>
    items.map((item) => `${item.className.replace('load-progress-stage', '').trim() || 'to-do'}: ${item.textContent}`),
  );

// What must hold once a load was given up: the start screen, no document, no engine in the
// editor's container, no recent entry, the application's own title.
async function assertNothingOpen(page) {
  await page.locator('.start-screen').waitFor();
  assert.equal(await progress(page).count(), 0, 'the progress is gone');
  const state = await page.evaluate(() => ({
    instance: window.__appModule.session.instance,
    path: window.__appModule.session.path,
    loading: window.__appModule.session.loading,
    engineElements: document.querySelector('.doc-editor').childElementCount,
    recents: JSON.parse(localStorage.getItem('quorvel-recents') ?? '[]'),
  }));
  assert.deepEqual(state, { instance: null, path: null, loading: false, engineElements: 0, recents: [] });
  assert.equal(await page.title(), 'Lumipen');
}

async function openAndWait(page, path, title) {
  await viewModel(page, (vm, p) => void vm.flows.onOpenRecent(p), path);
  await waitForNewEngine(page);
  await page.locator('.doc-editor .superdoc-page').first().waitFor();
  await waitForTitle(page, `${title} — Lumipen`);
  assert.equal(await progress(page).count(), 0, 'no progress once the document is open');
}

describe('a long load shows its progress and can be cancelled', () => {
  test('before the engine exists: the progress names the document, Escape gives the load up, the next open works', async () => {
    const opened = await openAppPage(browser, { bridge: { files }, holdEngine: true });
    const { page } = opened;
    try {
      await page.engineRequested;
      await page.locator('.start-screen').waitFor();
      await viewModel(page, (vm, path) => void vm.flows.onOpenRecent(path), REPORT);

      await progress(page).waitFor();
      assert.equal(await page.locator('.load-progress-title').textContent(), 'Opening \u201cQuarterly Report.docx\u201d\u2026');
      assert.deepEqual(await stageTexts(page), [
        'is-current: Reading the file',
        'to-do: Converting the document',
        'to-do: Laying out pages',
      ]);
      assert.equal(await page.locator('.load-progress-cancel').textContent(), 'Cancel');

      await page.keyboard.press('Escape');
      await assertNothingOpen(page);
      assert.equal(await page.evaluate(() => typeof window.SuperDoc), 'undefined', 'the engine script is still held');

      // The engine's script arriving after the cancel makes no instance of the given-up load.
      page.releaseEngine();
      await page.waitForFunction(() => typeof window.SuperDoc === 'function');
      await viewModel(page, (vm) => vm.flows.settled());
      await assertNothingOpen(page);

      await openAndWait(page, LETTER, 'Letter.docx');
      assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('quorvel-recents'))), [LETTER]);
      assert.deepEqual((await bridgeRecord(page)).alerts, []);
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await closeAppPage(opened);
    }
  });

  test('while the engine lays the document out: Cancel destroys the instance, and its ready arriving later opens nothing', async () => {
    const opened = await openAppPage(browser, { bridge: { files } });
    const { page } = opened;
    try {
      await page.locator('.start-screen').waitFor();
      // The start screen's warm-up of the engine is over (its ready is not the one to hold).
      await page.evaluate(() => import('./js/engine-loader.js').then((loader) => loader.engineLoaded()));
      await holdEngineReady(page);
      await viewModel(page, (vm, path) => void vm.flows.onOpenRecent(path), REPORT);
      await page.waitForFunction(() => window.__heldReady.length === 1, null, { timeout: 60000, polling: 50 });
      await page.locator('.load-progress-stage.is-current', { hasText: 'Laying out pages' }).waitFor();
      const stages = await stageTexts(page);
      assert.deepEqual(stages.slice(0, 2), ['is-done: Reading the file', 'is-done: Converting the document']);
      assert.match(stages[2], /^is-current: Laying out pages/);
      await page.evaluate(() => {
        const instance = window.__appModule.session.instance;
        window.__cancelledInstance = { destroyed: false };
        const destroy = instance.destroy;
        instance.destroy = function (...args) {
          window.__cancelledInstance.destroyed = true;
          return destroy.apply(this, args);
        };
      });

      await page.locator('.load-progress-cancel').click();
      await assertNothingOpen(page);
      assert.equal(await page.evaluate(() => window.__cancelledInstance.destroyed), true, 'the engine instance was destroyed');

      // The engine finishing in the same moment: its ready, delivered now, leaves nothing open.
      await releaseEngineReady(page);
      await viewModel(page, (vm) => vm.flows.settled());
      await assertNothingOpen(page);

      await openAndWait(page, LETTER, 'Letter.docx');
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await closeAppPage(opened);
    }
  });
});
