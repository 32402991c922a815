// Crash recovery in the page, in headless chromium with the real engine and a fake bridge: the
// "Recovered documents" list on the start screen, opening and discarding what it offers, the
// notice after a crash, and the snapshots of the open document (written after a pause, gone on
// save, on discard and on quit).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { useBrowser, sharedPage } from './support/browser.mjs';
import { bridgeRecord, bridgeSnapshots, bridgeFiles, emitBridgeEvent, queueAnswers } from './support/fake-bridge.mjs';
import { waitForNewEngine, typeInDocument, waitForTitle, fixtureBase64, documentXml } from './support/editor.mjs';

const ORIGINAL = '/home/ann/Quarterly report.docx';
const LEFT_AT = Date.UTC(2026, 11, 16, 9, 30);

const browser = useBrowser();

const record = (page) => bridgeRecord(page);
const waitInPage = (page, predicate, arg) => page.waitForFunction(predicate, arg, { timeout: 60000, polling: 50 });
const rows = (page) =>
  page.locator('.recovered-row').evaluateAll((els) =>
    els.map((el) => [el.querySelector('.recovered-name').textContent.trim(), el.querySelector('.recovered-origin').textContent.trim()]),
  );
const row = (page, name) => page.locator('.recovered-row', { hasText: name });
const commandNames = async (page) => (await record(page)).commands.map((c) => c.name);
// The page's shortcut keys, as a key-down on the body.
const shortcut = (page, key) =>
  page.evaluate((k) => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: k, ctrlKey: true, bubbles: true, cancelable: true })), key);

describe('recovered documents on the start screen', () => {
  const shared = sharedPage(browser, () => ({
    bridge: {
      snapshots: {
        'left-1': { b64: fixtureBase64('report.docx'), record: { path: ORIGINAL, name: 'Quarterly report.docx', time: LEFT_AT } },
        'left-2': { b64: fixtureBase64('letter.docx'), record: { path: null, name: 'Untitled', time: LEFT_AT } },
        'left-3': { error: 'the recovery record is damaged' },
      },
    },
  }));

  test('listed above the templates with name, original path and time; no notice on a normal start', async () => {
    const { page } = shared;
    await page.locator('.recovered-row').first().waitFor();
    assert.equal(await page.locator('.recovered-section h2').textContent(), 'Recovered documents');
    assert.deepEqual(await rows(page), [
      ['Quarterly report.docx', ORIGINAL],
      ['Untitled', 'Never saved'],
      ['Unreadable recovery copy', 'the recovery record is damaged'],
    ]);
    const time = await row(page, 'Quarterly report.docx').locator('.recovered-time').textContent();
    assert.match(time, /2026 at \d\d:\d\d/);
    assert.deepEqual(await row(page, 'Untitled').locator('button').allTextContents(), ['Open', 'Discard']);
    // In the start screen's order: the section comes before the template grid.
    const order = await page.evaluate(() => {
      const section = document.querySelector('.recovered-section');
      const grid = document.querySelector('.template-grid');
      return section.compareDocumentPosition(grid) & Node.DOCUMENT_POSITION_FOLLOWING;
    });
    assert.ok(order);
    assert.equal(await page.locator('.start-notice').count(), 0);
  });

  test('one that cannot be read is reported and kept; Discard asks, and Cancel keeps it', async () => {
    const { page } = shared;
    await row(page, 'Unreadable').locator('button', { hasText: 'Open' }).click();
    await waitInPage(page, () => window.__fakeBridge.record.alerts.length === 1);
    assert.match((await record(page)).alerts[0], /^Failed to open the recovered document: the recovery record is damaged$/);

    await queueAnswers(page, { ask: ['Cancel'] });
    await row(page, 'Unreadable').locator('button', { hasText: 'Discard' }).click();
    await waitInPage(page, () => window.__fakeBridge.record.dialogs.length === 1);
    const [question] = (await record(page)).dialogs;
    assert.equal(question.args[0], 'Discard the recovered copy of this unreadable recovery copy? Its changes will be lost.');
    assert.equal(question.args[1].okLabel, 'Discard');
    assert.ok(!(await commandNames(page)).includes('recovery_delete'));
    assert.equal((await rows(page)).length, 3);
    assert.deepEqual(Object.keys(await bridgeSnapshots(page)).sort(), ['left-1', 'left-2', 'left-3']);
  });

  test('Discard confirmed deletes that snapshot alone', async () => {
    const { page } = shared;
    await queueAnswers(page, { ask: ['Discard'] });
    await row(page, 'Untitled').locator('button', { hasText: 'Discard' }).click();
    await page.locator('.recovered-row', { hasText: 'Never saved' }).waitFor({ state: 'detached' });
    assert.deepEqual(Object.keys(await bridgeSnapshots(page)).sort(), ['left-1', 'left-3']);
  });

  test('Open shows it as an unsaved document; Save proposes the original in its folder and then drops the snapshot', async () => {
    const { page } = shared;
    await row(page, 'Quarterly report.docx').locator('button', { hasText: 'Open' }).click();
    await waitForNewEngine(page);
    await waitForTitle(page, '• Quarterly report.docx — Lumipen');
    assert.deepEqual(await commandNames(page).then((n) => n.filter((c) => c.startsWith('read'))), []);

    // Save never writes in place: it asks, proposing the original's full path.
    await queueAnswers(page, { save: [null] });
    await shortcut(page, 's');
    await waitInPage(page, () => window.__fakeBridge.record.dialogs.at(-1)?.kind === 'save');
    assert.deepEqual((await record(page)).dialogs.at(-1).args[0].defaultPath, ORIGINAL);
    assert.deepEqual((await commandNames(page)).filter((c) => c.startsWith('write_file')), []);
    assert.ok('left-1' in (await bridgeSnapshots(page)), 'a cancelled save dropped the snapshot');

    const chosen = '/home/ann/Quarterly report (recovered).docx';
    await queueAnswers(page, { save: [chosen] });
    await shortcut(page, 's');
    await waitForTitle(page, 'Quarterly report (recovered).docx — Lumipen');
    assert.match(documentXml((await bridgeFiles(page))[chosen]), /w:document/);
    await waitInPage(page, () => !('left-1' in window.__fakeBridge.snapshots));
  });
});

describe('the recovered copy of a protected document', () => {
  const LOSSY = '/home/ann/seq-caption.docx';
  const lossyBytes = readFileSync(new URL('../fixtures/seq-caption.docx', import.meta.url)).toString('base64');
  const protectedOriginal = { exists: true, dev: '2049', ino: '1000', size: 0, mtimeNs: '1' };
  const shared = sharedPage(browser, () => ({
    bridge: {
      files: { [ORIGINAL]: fixtureBase64('report.docx'), [LOSSY]: lossyBytes },
      snapshots: {
        // The first file asked about (the original) gets inode 1000 on the fake disk.
        'left-p': { b64: fixtureBase64('report.docx'), record: { path: ORIGINAL, name: 'Quarterly report.docx', time: LEFT_AT, protectedOriginal } },
      },
    },
  }));

  test('is protected again: Save proposes another name beside the original and refuses the original', async () => {
    const { page } = shared;
    await row(page, 'Quarterly report.docx').locator('button', { hasText: 'Open' }).click();
    await waitForNewEngine(page);
    await waitForTitle(page, '• Quarterly report.docx — Lumipen');
    await queueAnswers(page, { save: [ORIGINAL] });
    await shortcut(page, 's');
    await waitInPage(page, () => window.__fakeBridge.record.alerts.length === 1);
    const { dialogs, alerts } = await record(page);
    assert.equal(dialogs.at(-1).args[0].defaultPath, '/home/ann/Quarterly report (edited).docx');
    assert.match(alerts[0], /^Quarterly report\.docx is the original of a document the editor could not open or save completely/);
    assert.deepEqual((await commandNames(page)).filter((c) => c === 'write_file'), []);
    await waitForTitle(page, '• Quarterly report.docx — Lumipen');
  });

  test('a protected document\'s snapshot carries the identity of its original', async () => {
    const { page } = shared;
    await queueAnswers(page, { ask: ['No'], open: [LOSSY] });
    await shortcut(page, 'o');
    await waitForNewEngine(page);
    await waitInPage(page, () => window.__fakeBridge.record.alerts.length === 2);
    await typeInDocument(page, 'Kept');
    await waitInPage(page, () => Object.values(window.__fakeBridge.snapshots).some((s) => s.record?.name === 'seq-caption.docx'));
    const snapshot = Object.values(await bridgeSnapshots(page)).find((s) => s.record.name === 'seq-caption.docx');
    const identity = await page.evaluate((p) => window.webshell.invoke('file_identity', { path: p }), LOSSY);
    assert.deepEqual(snapshot.record.protectedOriginal, identity);
  });
});

describe('after the web process ended', () => {
  const shared = sharedPage(browser, () => ({ query: '?web-process-ended' }));

  test('the start screen says the editor stopped unexpectedly', async () => {
    const { page } = shared;
    const notice = page.locator('.start-notice');
    await notice.waitFor();
    assert.equal(
      (await notice.textContent()).trim(),
      'Lumipen stopped unexpectedly. Unsaved changes kept for recovery are listed under Recovered documents.',
    );
    assert.ok((await commandNames(page)).includes('recovery_list'));
  });
});

describe('snapshots of the open document', () => {
  const shared = sharedPage(browser, () => ({}));

  const snapshotIds = async (page) => Object.keys(await bridgeSnapshots(page));
  const waitForSnapshot = (page) => waitInPage(page, () => Object.keys(window.__fakeBridge.snapshots).length === 1);

  test('none while the document is clean; one after a pause in typing, with its record', async () => {
    const { page } = shared;
    await page.locator('.template-tile', { hasText: 'Blank' }).click();
    await waitForNewEngine(page);
    assert.deepEqual(await snapshotIds(page), []);
    await typeInDocument(page, 'Kept for later');
    await waitForTitle(page, '• Untitled — Lumipen');
    await waitForSnapshot(page);
    const [snapshot] = Object.values(await bridgeSnapshots(page));
    assert.deepEqual({ path: snapshot.record.path, name: snapshot.record.name }, { path: null, name: 'Untitled' });
    assert.match(documentXml(snapshot.b64), /Kept for later/);
  });

  test('"No" to the save question on New drops it', async () => {
    const { page } = shared;
    await queueAnswers(page, { ask: ['No'] });
    await shortcut(page, 'n');
    await waitInPage(page, () => Object.keys(window.__fakeBridge.snapshots).length === 0);
    assert.equal(await page.title(), 'Lumipen');
  });

  test('a clean quit drops it before confirming', async () => {
    const { page } = shared;
    await page.locator('.template-tile', { hasText: 'Blank' }).click();
    await waitForNewEngine(page);
    await typeInDocument(page, 'Quit with this');
    await waitForSnapshot(page);
    await queueAnswers(page, { ask: ['No'] });
    await emitBridgeEvent(page, 'app-quit-requested', null);
    await waitInPage(page, () => window.__fakeBridge.record.quits === 1);
    assert.deepEqual(await snapshotIds(page), []);
    const names = (await commandNames(page)).slice(-3);
    assert.deepEqual(names, ['acknowledge_quit_request', 'recovery_delete', 'confirm_quit']);
  });
});
