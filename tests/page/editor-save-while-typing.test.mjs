// Typing while a long document is saved (real engine, fake bridge): the save's check compares
// the export with what the engine held when the export started, so text typed meanwhile is no
// loss. It stays unsaved and the next save writes it; the document is never protected for it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, openAppPage, closeAppPage } from './support/browser.mjs';
import { bridgeRecord, bridgeFiles, queueAnswers, releaseCommand } from './support/fake-bridge.mjs';
import { waitForNewEngine, waitForTitle } from './support/editor.mjs';
import { readZipEntries } from './support/zip.mjs';

const PATH = '/home/ann/doc100.docx';
const LONG = readFileSync(new URL('../../bench/documents/doc100.docx', import.meta.url));
const WORD = 'Kestrel';
const PATIENCE = { timeout: 240000, polling: 100 };

let browser;
let app;
before(async () => {
  browser = await launchBrowser();
  app = await openAppPage(browser, { bridge: { files: { [PATH]: LONG.toString('base64') } } });
});
after(async () => {
  const errors = app?.page.pageErrors ?? [];
  if (app) await closeAppPage(app);
  await browser?.close();
  assert.deepEqual(errors, [], 'no uncaught errors in the page');
});

// The occurrences of WORD in the text of the document written last to PATH.
async function wordsWritten(page) {
  const xml = readZipEntries(Buffer.from((await bridgeFiles(page))[PATH], 'base64')).get('word/document.xml').toString('utf8');
  return xml.replace(/<[^>]+>/g, '').split(WORD).length - 1;
}

// The next save's timing line: the save flow has written and recorded the file.
const saveFinished = (page) =>
  page.waitForEvent('console', { predicate: (m) => m.text().startsWith('lumipen-timing {"flow":"save"'), timeout: PATIENCE.timeout });

test('typing all through the save of a long document: saved in place, no warning, the typing kept unsaved for the next save', async () => {
  const { page } = app;
  await queueAnswers(page, { open: [PATH] });
  await page.keyboard.press('Control+o');
  await waitForNewEngine(page, { timeout: PATIENCE.timeout });
  await page.waitForFunction(() => !window.__appModule.session.loading, null, PATIENCE);
  await waitForTitle(page, 'doc100.docx — Lumipen');
  assert.deepEqual((await bridgeRecord(page)).alerts, []);

  // The first save's export does not answer before a keystroke has reached the document after
  // it started: typed text is then certainly in the editor and not in the export.
  await page.evaluate(() => {
    const { session } = window.__appModule;
    const instance = session.instance;
    const exportDocument = instance.export;
    instance.export = function exportAfterTyping(...args) {
      instance.export = exportDocument; // this save's export only
      const editsAtStart = session.editCount;
      const exported = exportDocument.apply(this, args);
      const typed = new Promise((resolve) => {
        const stop = session.on('changed', () => {
          if (session.editCount > editsAtStart) stop(), resolve();
        });
      });
      return Promise.all([exported, typed]).then(([blob]) => blob);
    };
    window.__fakeBridge.holdCommands.add('write_file');
  });

  await page.locator('.doc-editor .superdoc-page').first().click({ position: { x: 300, y: 200 } });
  const firstSave = saveFinished(page);
  await page.keyboard.press('Control+s');
  // Typing goes on until the save writes (the write is held meanwhile), or until it warns or
  // asks for a file instead (the fault: the typing taken for a loss).
  let typed = 0;
  const writingOrAsking = () =>
    page.evaluate(() => {
      const { held, record } = window.__fakeBridge;
      return held.some((h) => h.name === 'write_file') || record.alerts.length > 0 || record.dialogs.some((d) => d.kind === 'save');
    });
  while (!(await writingOrAsking())) {
    await page.keyboard.type(' ' + WORD);
    typed += 1;
  }
  let record = await bridgeRecord(page);
  assert.deepEqual(record.alerts, [], 'a warning was shown');
  assert.equal(record.dialogs.filter((d) => d.kind === 'save').length, 0, 'the save panel was shown');
  await page.evaluate(() => window.__fakeBridge.holdCommands.delete('write_file'));
  await releaseCommand(page, 'write_file');
  await firstSave;
  // The words typed reach the engine's document one key at a time: wait until all are there.
  await page.waitForFunction(
    ([word, count]) => window.__appModule.session.instance.activeEditor.state.doc.textContent.split(word).length - 1 === count,
    [WORD, typed],
    PATIENCE,
  );

  record = await bridgeRecord(page);
  assert.deepEqual(record.alerts, [], 'a warning was shown');
  assert.equal(record.dialogs.filter((d) => d.kind === 'save').length, 0, 'the save panel was shown');
  const writes = () => bridgeRecord(page).then((r) => r.commands.filter((c) => c.name === 'write_file').map((c) => c.args.path));
  assert.deepEqual(await writes(), [PATH]);
  const state = await page.evaluate(() => ({ dirty: window.__appModule.session.dirty, protected: window.__appModule.session.isProtected }));
  assert.deepEqual(state, { dirty: true, protected: false });
  assert.ok((await wordsWritten(page)) < typed, 'the first save holds text typed after its export started');
  await waitForTitle(page, '• doc100.docx — Lumipen');

  // The next save writes everything in place and leaves the document clean.
  const secondSave = saveFinished(page);
  await page.keyboard.press('Control+s');
  await secondSave;
  record = await bridgeRecord(page);
  assert.deepEqual(record.alerts, []);
  assert.equal(record.dialogs.filter((d) => d.kind === 'save').length, 0);
  assert.deepEqual(await writes(), [PATH, PATH]);
  assert.equal(await wordsWritten(page), typed);
  assert.equal(await page.evaluate(() => window.__appModule.session.dirty), false);
  await waitForTitle(page, 'doc100.docx — Lumipen');
});
