// Documents the editor used to lose part of, or could not save at all, through the page's own
// flows (real engine, fake bridge): each is saved in place with no warning and with what it
// held; and a password-protected document, which opens with its password and is protected (the
// editor cannot save a password), or changes nothing when its password prompt is cancelled.
// Fixtures: tests/fixtures (make-fixtures.py, make-encrypted.mjs: password "harbour").
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { bridgeFiles, queueAnswers } from './support/fake-bridge.mjs';
import { waitForNewEngine, typeInDocument, waitForTitle } from './support/editor.mjs';
import { readZipEntries } from './support/zip.mjs';
import { useFixturePage } from './support/fixture-page.mjs';

const DIR = '/home/ann/kept/';
const ENCRYPTED_OPEN =
  'This document is password-protected. The editor cannot save a document with a password, ' +
  'so Save will ask for a new file name, and the copy will not be password-protected.';
const ENCRYPTED_SAVE =
  'The copy you are saving will not be password-protected: the editor cannot save a document with a password.';

const part = (entries, name) => entries.get(name)?.toString('utf8') ?? '';
// What each document must still hold once saved.
const SAVED_WHOLE = {
  'endnote-ref.docx': (p) => {
    assert.match(part(p, 'word/document.xml'), /<w:endnoteReference w:id="1"\s*\/>/);
    assert.match(part(p, 'word/endnotes.xml'), /Source: harbour office ledger\./);
  },
  'no-styles.docx': (p) => {
    assert.match(part(p, 'word/styles.xml'), /<w:styles\b/);
    assert.match(part(p, 'word/document.xml'), /forty-two ships/);
  },
  'grid-column-without-width.docx': (p) => {
    const rows = [...part(p, 'word/document.xml').matchAll(/<w:tr\b.*?<\/w:tr>/g)];
    assert.deepEqual(rows.map((row) => (row[0].match(/<w:tc>/g) || []).length), [2, 2]);
  },
  'comment-picture.docx': (p) => {
    assert.match(part(p, 'word/comments.xml'), /Photographed at dawn:.*<a:blip r:embed="rIdPicture"/);
  },
};
const NAMES = [...Object.keys(SAVED_WHOLE), 'encrypted.docx'];

let page;
const { record, waitFor, writes } = useFixturePage(DIR, NAMES, (opened) => {
  page = opened;
});
const recents = () => page.evaluate(() => JSON.parse(localStorage.getItem('quorvel-recents') ?? '[]'));
const alertCount = async () => (await record()).alerts.length;

async function openThroughDialog(name) {
  await queueAnswers(page, { ask: ['No'], open: [DIR + name] });
  await page.keyboard.press('Control+o');
}

describe('documents saved whole', () => {
  for (const [name, holds] of Object.entries(SAVED_WHOLE)) {
    test(`${name} is saved in place, with no warning, holding what it held`, async () => {
      const alertsBefore = await alertCount();
      await openThroughDialog(name);
      await waitForNewEngine(page);
      await waitForTitle(page, `${name} — Lumipen`);
      await typeInDocument(page, 'edited');
      await waitForTitle(page, `• ${name} — Lumipen`);
      await page.keyboard.press('Control+s');
      await waitForTitle(page, `${name} — Lumipen`);
      assert.deepEqual((await writes()).filter((p) => p.endsWith(name)), [DIR + name]);
      assert.equal(await alertCount(), alertsBefore);
      holds(readZipEntries(Buffer.from((await bridgeFiles(page))[DIR + name], 'base64')));
    });
  }
});

describe('a password-protected document', () => {
  const prompt = '.password-dialog[open]';

  test('a cancelled password prompt leaves the start screen as it was', async () => {
    await page.keyboard.press('Control+n'); // back to the start screen (nothing unsaved)
    await page.locator('.start-screen').waitFor();
    const alertsBefore = await alertCount();
    const recentsBefore = await recents();
    await openThroughDialog('encrypted.docx');
    await page.locator(prompt).waitFor();
    await page.click('.password-cancel');
    await page.locator('.password-dialog').waitFor({ state: 'detached' });
    await page.locator('.start-screen').waitFor();
    assert.equal(await page.title(), 'Lumipen');
    assert.equal(await alertCount(), alertsBefore);
    assert.deepEqual(await recents(), recentsBefore);
    assert.equal((await writes()).filter((p) => p.includes('encrypted')).length, 0);
  });

  test('opens with its password after a wrong one, and is saved only under a new name, unencrypted', async () => {
    const alertsBefore = await alertCount();
    await openThroughDialog('encrypted.docx');
    await page.locator(prompt).waitFor();
    await page.fill('.password-input', 'wrong');
    await page.click('.password-open');
    await page.locator('.password-error', { hasText: 'Incorrect password' }).waitFor({ timeout: 120000 });
    await page.fill('.password-input', 'harbour');
    await page.click('.password-open');
    await waitForNewEngine(page, { timeout: 120000 });
    await waitForTitle(page, 'encrypted.docx — Lumipen');
    await waitFor((n) => window.__fakeBridge.record.alerts.length === n, alertsBefore + 1);
    assert.equal((await record()).alerts.at(-1), ENCRYPTED_OPEN);
    assert.equal(await page.locator('.password-dialog').count(), 0);

    await typeInDocument(page, 'Walrus');
    await waitForTitle(page, '• encrypted.docx — Lumipen');
    await queueAnswers(page, { save: [DIR + 'encrypted (edited).docx'] });
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'encrypted (edited).docx — Lumipen');
    const { alerts, dialogs } = await record();
    assert.equal(alerts.at(-1), ENCRYPTED_SAVE);
    assert.equal(dialogs.at(-1).args[0].defaultPath, DIR + 'encrypted (edited).docx');
    assert.deepEqual((await writes()).filter((p) => p.includes('encrypted')), [DIR + 'encrypted (edited).docx']);
    const saved = Buffer.from((await bridgeFiles(page))[DIR + 'encrypted (edited).docx'], 'base64');
    assert.equal(saved.subarray(0, 2).toString('latin1'), 'PK', 'a plain package');
    assert.match(part(readZipEntries(saved), 'word/document.xml'), /Walrus/);
  });
});
