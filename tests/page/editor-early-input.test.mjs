// Typing into a document before the engine has finished setting it up, in headless chromium with
// the real engine and a fake bridge. The engine's `ready` event is held back by the test so the
// window between the editor's creation and ready is wide enough to type into; what is typed
// there stays marked unsaved after ready, and quitting asks to save it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, sharedPage, viewModel } from './support/browser.mjs';
import { bridgeRecord, bridgeFiles, emitBridgeEvent, queueAnswers } from './support/fake-bridge.mjs';
import {
  waitForNewEngine, waitForTitle, fixtureBase64, documentXml, holdEngineReady, releaseEngineReady,
} from './support/editor.mjs';

const LETTER = '/home/ann/Letter.docx';
const EARLY_TEXT = 'Early words';

const browser = useBrowser();

const waitInPage = (page, predicate, arg) => page.waitForFunction(predicate, arg, { timeout: 30000, polling: 50 });

const engineText = (page) => page.evaluate(() => window.__appModule.session.instance.activeEditor.state.doc.textContent);

const cases = [
  { name: 'Blank', start: (page) => page.locator('.template-tile', { hasText: 'Blank' }).click(), title: 'Untitled', savedAs: '/home/ann/Blank.docx' },
  { name: 'a template', start: (page) => page.locator('.template-tile', { hasText: 'Report' }).click(), title: 'Untitled', savedAs: '/home/ann/Report.docx' },
  {
    name: 'an opened file',
    start: async (page) => {
      await queueAnswers(page, { open: [LETTER] });
      await page.keyboard.press('Control+o');
    },
    title: 'Letter.docx',
    savedAs: null, // saved in place
  },
];

describe('typing before the engine is ready', () => {
  const shared = sharedPage(browser, () => ({ bridge: { files: { [LETTER]: fixtureBase64('letter.docx') } } }));

  for (const { name, start, title, savedAs } of cases) {
    test(`${name}: the typed text stays unsaved after ready and quitting saves it`, async () => {
      const { page } = shared;
      await viewModel(page, (vm) => {
        window.__appModule.session.close(); // a failed case leaves its document behind
        return vm.flows.onNew();
      });
      await page.locator('.start-screen').waitFor();
      await holdEngineReady(page);
      await start(page);
      // Set-up has reached the end but ready has not been delivered yet.
      await waitInPage(page, () => window.__heldReady.length === 1);
      await page.locator('.ProseMirror').first().focus();
      await page.keyboard.type(EARLY_TEXT);
      assert.match(await engineText(page), new RegExp(EARLY_TEXT));

      await releaseEngineReady(page);
      await waitForNewEngine(page);
      await waitForTitle(page, `• ${title} — Lumipen`);
      assert.match(await engineText(page), new RegExp(EARLY_TEXT), 'the typed text is still in the document');

      await queueAnswers(page, { ask: ['Yes'], save: savedAs ? [savedAs] : [] });
      const before = await bridgeRecord(page);
      const asks = (record) => record.dialogs.filter((d) => d.kind === 'ask').length;
      await emitBridgeEvent(page, 'app-quit-requested');
      await waitInPage(page, (n) => window.__fakeBridge.record.quits === n, before.quits + 1);
      assert.equal(asks(await bridgeRecord(page)), asks(before) + 1, 'quitting asked to save');
      const savedPath = savedAs ?? LETTER;
      assert.match(documentXml((await bridgeFiles(page))[savedPath]), new RegExp(EARLY_TEXT));
      assert.equal(await page.title(), `${savedPath.split('/').pop()} — Lumipen`);
    });
  }
});
