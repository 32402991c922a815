// The document session against races and the file system, in headless chromium with the real
// engine and a fake bridge whose answers the test holds and releases: saving while a document
// loads, opening while a save is in flight, the protected original by file identity, the save
// question dismissed, repeated saves, and a file changed on disk by another program.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { useBrowser, sharedPage, viewModel } from './support/browser.mjs';
import {
  bridgeRecord,
  bridgeFiles,
  changeFileOnDisk,
  emitBridgeEvent,
  queueAnswers,
  releaseCommand,
} from './support/fake-bridge.mjs';
import {
  waitForNewEngine,
  typeInDocument,
  waitForTitle,
  fixtureBase64,
  documentXml,
  holdEngineReady,
  releaseEngineReady,
} from './support/editor.mjs';

const REPORT = '/home/ann/Report.docx';
const LETTER = '/home/ann/Letter.docx';

const browser = useBrowser();

const waitInPage = (page, predicate, arg) => page.waitForFunction(predicate, arg, { timeout: 30000, polling: 50 });
const writesTo = async (page) =>
  (await bridgeRecord(page)).commands.filter((c) => c.name === 'write_file').map((c) => c.args.path);
const asks = async (page) => (await bridgeRecord(page)).dialogs.filter((d) => d.kind === 'ask');
// Lets the page run whatever its last event started, up to its next task.
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
// Waits until every flow queued so far has run.
const flowsDone = (page) => page.evaluate(() => window.__appModule.viewModel.flows.settled());

async function openThroughDialog(page, path, { ask = [] } = {}) {
  await queueAnswers(page, { ask, open: [path] });
  await page.keyboard.press('Control+o');
}

describe('path and title follow the document from the start of its load', () => {
  const shared = sharedPage(browser, () => ({
    bridge: { files: { [REPORT]: fixtureBase64('report.docx'), [LETTER]: fixtureBase64('letter.docx') } },
  }));

  test('Save pressed while a document loads waits and writes that document to its own path', async () => {
    const { page } = shared;
    const reportBefore = (await bridgeFiles(page))[REPORT];
    await openThroughDialog(page, REPORT);
    await waitForNewEngine(page);
    await waitForTitle(page, 'Report.docx — Lumipen');

    const titlesBefore = (await bridgeRecord(page)).titles.length;
    await holdEngineReady(page);
    await openThroughDialog(page, LETTER);
    await waitInPage(page, () => window.__heldReady?.length === 1);
    // The load is under way: the title already names the new file, without the mark.
    assert.equal(await page.title(), 'Letter.docx — Lumipen');
    await page.keyboard.press('Control+s');
    await settle(page);
    assert.deepEqual(await writesTo(page), [], 'nothing is written while the document loads');

    await releaseEngineReady(page);
    await waitForNewEngine(page);
    await waitInPage(page, () => window.__fakeBridge.record.commands.some((c) => c.name === 'write_file'));
    await flowsDone(page);
    assert.deepEqual(await writesTo(page), [LETTER]);
    assert.equal((await bridgeFiles(page))[REPORT], reportBefore, 'the previous file is untouched');
    assert.match(documentXml((await bridgeFiles(page))[LETTER]), /Hiring Manager|Dear/);
    const titles = (await bridgeRecord(page)).titles.slice(titlesBefore);
    assert.ok(titles.length > 0);
    for (const title of titles) {
      assert.doesNotMatch(title, /Untitled|•/, `title while loading: ${title}`);
    }
  });

  test('an open that starts during a held save leaves each file with its own document', async () => {
    const { page } = shared;
    await openThroughDialog(page, REPORT);
    await waitForNewEngine(page);
    await waitForTitle(page, 'Report.docx — Lumipen');
    await typeInDocument(page, 'alpha words');
    await waitForTitle(page, '• Report.docx — Lumipen');
    const letterBefore = (await bridgeFiles(page))[LETTER];

    await page.evaluate(() => window.__fakeBridge.holdCommands.add('write_file'));
    await page.keyboard.press('Control+s');
    await waitInPage(page, () => window.__fakeBridge.held.length === 1);
    await openThroughDialog(page, LETTER);
    await settle(page);
    await page.evaluate(() => window.__fakeBridge.holdCommands.delete('write_file'));
    await releaseCommand(page, 'write_file');
    await waitForNewEngine(page);
    await waitForTitle(page, 'Letter.docx — Lumipen');
    assert.deepEqual(await asks(page), [], 'the save completed first, so nothing was left to ask about');
    assert.match(documentXml((await bridgeFiles(page))[REPORT]), /alpha words/);
    assert.equal((await bridgeFiles(page))[LETTER], letterBefore);

    await typeInDocument(page, 'beta words');
    await waitForTitle(page, '• Letter.docx — Lumipen');
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'Letter.docx — Lumipen');
    const files = await bridgeFiles(page);
    assert.match(documentXml(files[LETTER]), /beta words/);
    assert.doesNotMatch(documentXml(files[LETTER]), /alpha words/);
    assert.doesNotMatch(documentXml(files[REPORT]), /beta words/);
  });

  test('forty saves give at most two writes, the last with the last edit', async () => {
    const { page } = shared;
    await typeInDocument(page, 'first edit');
    await waitForTitle(page, '• Letter.docx — Lumipen');
    const writesBefore = (await writesTo(page)).length;
    await page.evaluate(() => window.__fakeBridge.holdCommands.add('write_file'));
    for (let i = 0; i < 40; i++) await page.keyboard.press('Control+s');
    await waitInPage(page, () => window.__fakeBridge.held.length === 1);
    await page.keyboard.type(' final edit');
    await releaseCommand(page, 'write_file');
    await waitInPage(page, () => window.__fakeBridge.held.length === 1);
    await page.evaluate(() => window.__fakeBridge.holdCommands.delete('write_file'));
    await releaseCommand(page, 'write_file');
    await waitForTitle(page, 'Letter.docx — Lumipen');
    await flowsDone(page);
    assert.equal((await writesTo(page)).length - writesBefore, 2);
    assert.match(documentXml((await bridgeFiles(page))[LETTER]), /final edit/);
  });
});

describe('dismissing the save question cancels the action that asked', () => {
  const shared = sharedPage(browser, () => ({
    bridge: { files: { [REPORT]: fixtureBase64('report.docx'), [LETTER]: fixtureBase64('letter.docx') } },
  }));

  test('Escape on the question keeps the document and its mark, whatever asked', async () => {
    const { page } = shared;
    await openThroughDialog(page, REPORT);
    await waitForNewEngine(page);
    await typeInDocument(page, 'kept edits');
    await waitForTitle(page, '• Report.docx — Lumipen');
    const triggers = [
      ['quit', () => emitBridgeEvent(page, 'app-quit-requested')],
      ['open', () => page.keyboard.press('Control+o')],
      ['new', () => page.keyboard.press('Control+n')],
      ['drop', () => emitBridgeEvent(page, 'drag-drop', { paths: [LETTER], position: { x: 5, y: 5 } })],
      ['open-file', () => emitBridgeEvent(page, 'open-file', LETTER)],
      ['recent', () => viewModel(page, (vm, p) => vm.flows.onOpenRecent(p), LETTER)],
    ];
    const openDialogs = async () => (await bridgeRecord(page)).dialogs.filter((d) => d.kind === 'open').length;
    const opened = await openDialogs();
    for (const [name, trigger] of triggers) {
      const asked = (await asks(page)).length;
      await queueAnswers(page, { ask: [null], open: [LETTER] }); // null: the box was closed
      await trigger();
      await waitInPage(page, (n) => window.__fakeBridge.record.dialogs.filter((d) => d.kind === 'ask').length === n, asked + 1);
      await flowsDone(page);
      await page.evaluate(() => (window.__fakeBridge.answers.open.length = 0));
      const record = await bridgeRecord(page);
      assert.equal(await page.title(), '• Report.docx — Lumipen', name);
      assert.equal(await page.locator('.start-screen').count(), 0, name);
      assert.equal(record.quits, 0, name);
      assert.equal(await openDialogs(), opened, name);
      assert.ok(!record.commands.some((c) => c.name === 'read_file' && c.args.path === LETTER), name);
      assert.match(await page.locator('.doc-editor').innerText(), /kept edits/, name);
    }
    // Asked again, "No" quits without saving.
    await queueAnswers(page, { ask: ['No'] });
    await emitBridgeEvent(page, 'app-quit-requested');
    await waitInPage(page, () => window.__fakeBridge.record.quits === 1);
    assert.deepEqual(await writesTo(page), []);
  });
});

describe('a protected original is refused by identity', () => {
  const DIR = '/home/ann/damaged/';
  const ORIGINAL = DIR + 'seq-caption.docx';
  const originalBytes = readFileSync(new URL('../fixtures/seq-caption.docx', import.meta.url)).toString('base64');
  const shared = sharedPage(browser, () => ({
    bridge: {
      files: { [ORIGINAL]: originalBytes },
      symlinks: { [DIR + 'link.docx']: 'seq-caption.docx', '/home/ann/shortcut': 'damaged' },
      hardLinks: { [DIR + 'hard.docx']: ORIGINAL },
      cwd: '/home/ann',
    },
  }));
  const REFUSAL = (name) =>
    `${name} is the original of a document the editor could not open or save completely; ` +
    'saving over it would lose content. Nothing was saved: choose another name.';

  test('Save proposes another name; the original through any path is refused and stays intact', async () => {
    const { page } = shared;
    await openThroughDialog(page, ORIGINAL);
    await waitForNewEngine(page);
    await waitForTitle(page, 'seq-caption.docx — Lumipen');
    await typeInDocument(page, 'edited text');
    await waitForTitle(page, '• seq-caption.docx — Lumipen');

    const cases = [
      // [key, chosen path, name in the refusal]
      ['Control+s', ORIGINAL, 'seq-caption.docx'],
      ['Control+s', DIR + 'link.docx', 'link.docx'],
      ['Control+s', DIR + 'hard.docx', 'hard.docx'],
      ['Control+s', DIR + '../damaged/seq-caption.docx', 'seq-caption.docx'],
      ['Control+s', 'damaged/seq-caption.docx', 'seq-caption.docx'],
      ['Control+Shift+S', '/home/ann/shortcut/./seq-caption.docx', 'seq-caption.docx'],
    ];
    for (const [key, chosen, name] of cases) {
      const alerts = (await bridgeRecord(page)).alerts.length;
      await queueAnswers(page, { save: [chosen] });
      await page.keyboard.press(key);
      await waitInPage(page, (n) => window.__fakeBridge.record.alerts.length === n, alerts + 1);
      const record = await bridgeRecord(page);
      assert.equal(record.alerts.at(-1), REFUSAL(name), chosen);
      if (key === 'Control+s') assert.equal(record.dialogs.at(-1).args[0].defaultPath, DIR + 'seq-caption (edited).docx');
      assert.deepEqual(await writesTo(page), [], chosen);
      assert.equal(await page.title(), '• seq-caption.docx — Lumipen', chosen);
    }
    assert.equal((await bridgeFiles(page))[ORIGINAL], originalBytes);

    // Another name is written, and from then on saved in place.
    await queueAnswers(page, { save: [DIR + 'seq-caption (edited).docx'] });
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'seq-caption (edited).docx — Lumipen');
    await typeInDocument(page, ' more');
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'seq-caption (edited).docx — Lumipen');
    assert.deepEqual(await writesTo(page), [DIR + 'seq-caption (edited).docx', DIR + 'seq-caption (edited).docx']);
    assert.equal((await bridgeFiles(page))[ORIGINAL], originalBytes);
  });
});

describe('a file changed on disk by another program', () => {
  const shared = sharedPage(browser, () => ({
    bridge: { files: { [REPORT]: fixtureBase64('report.docx') } },
  }));
  const QUESTION = 'Report.docx was changed by another program since it was opened. Overwrite it?';

  test('Save asks before overwriting it; declining writes nothing', async () => {
    const { page } = shared;
    await openThroughDialog(page, REPORT);
    await waitForNewEngine(page);
    await typeInDocument(page, 'my edit');
    await waitForTitle(page, '• Report.docx — Lumipen');
    const theirs = fixtureBase64('letter.docx');
    await changeFileOnDisk(page, REPORT, theirs);

    await queueAnswers(page, { ask: ['Cancel'] });
    await page.keyboard.press('Control+s');
    await waitInPage(page, () => window.__fakeBridge.record.dialogs.some((d) => d.kind === 'ask'));
    await flowsDone(page);
    assert.deepEqual((await asks(page)).map((d) => d.args), [
      [QUESTION, { title: 'Lumipen', okLabel: 'Overwrite', cancelLabel: 'Cancel' }],
    ]);
    assert.deepEqual(await writesTo(page), []);
    assert.equal((await bridgeFiles(page))[REPORT], theirs);
    assert.equal(await page.title(), '• Report.docx — Lumipen');

    await queueAnswers(page, { ask: ['Overwrite'] });
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'Report.docx — Lumipen');
    assert.match(documentXml((await bridgeFiles(page))[REPORT]), /my edit/);

    // Its own write is not a change: the next save asks nothing.
    await typeInDocument(page, ' again');
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'Report.docx — Lumipen');
    assert.equal((await asks(page)).length, 2);
    assert.deepEqual(await writesTo(page), [REPORT, REPORT]);
  });
});
