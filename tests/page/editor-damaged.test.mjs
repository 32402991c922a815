// Documents the engine cannot fully open or save, through the page's own flows (real engine,
// fake bridge): a failed load, a load that loses text, an export that fails (a damaged package),
// an export that loses content, and core properties without the dcterms namespace. Fixtures:
// tests/fixtures.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { bridgeFiles, queueAnswers } from './support/fake-bridge.mjs';
import { waitForNewEngine, typeInDocument, waitForTitle } from './support/editor.mjs';
import { readZipEntries } from './support/zip.mjs';
import { useFixturePage, LOSSY_EXPORT, LOSSY_LOAD } from './support/fixture-page.mjs';

const DIR = '/home/ann/damaged/';
const NAMES = ['broken-main.docx', 'seq-caption.docx', 'empty-comment.docx', 'short-grid.docx', 'core-no-dcterms.docx'];
let page;
const { record, waitFor, writes } = useFixturePage(DIR, NAMES, (opened) => {
  page = opened;
});
const recents = () => page.evaluate(() => JSON.parse(localStorage.getItem('quorvel-recents') ?? '[]'));

async function openThroughDialog(name) {
  await queueAnswers(page, { ask: ['No'], open: [DIR + name] });
  await page.keyboard.press('Control+o');
}

describe('documents the engine cannot fully handle', () => {
  test('a document the engine fails to open is reported and the start screen returns', async () => {
    await openThroughDialog('broken-main.docx');
    await waitFor(() => window.__fakeBridge.record.alerts.length === 1);
    const [alert] = (await record()).alerts;
    assert.match(alert, /^Failed to open file: LoadError: /);
    await page.locator('.start-screen').waitFor();
    assert.equal(await page.title(), 'Lumipen');
    assert.deepEqual(await recents(), []);
    assert.ok(page.consoleErrors.some((line) => line.startsWith('open failed')));
    // The engine's own parse error goes unhandled in its set-up; that is how the load is seen to fail.
    assert.ok(page.pageErrors.every((e) => /Unexpected close tag/.test(e)), page.pageErrors.join('\n'));
    page.pageErrors.length = 0;
  });

  test('a load that loses text warns, and Save then asks for a new file', async () => {
    await openThroughDialog('seq-caption.docx');
    await waitForNewEngine(page);
    await waitForTitle(page, 'seq-caption.docx — Lumipen');
    // The warning follows the check after the engine is ready; the title names the file earlier.
    await waitFor(() => window.__fakeBridge.record.alerts.length === 2);
    assert.equal((await record()).alerts.at(-1), LOSSY_LOAD('body text: "Figure 7: harbour map"'));
    assert.ok(page.consoleWarnings.includes('content missing after load: body text: "Figure 7: harbour map"'), page.consoleWarnings.join('\n'));

    await queueAnswers(page, { save: [DIR + 'copy.docx'] });
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'copy.docx — Lumipen');
    assert.equal((await record()).dialogs.at(-1).args[0].defaultPath, DIR + 'seq-caption (edited).docx');
    assert.deepEqual(await writes(), [DIR + 'copy.docx']);

    // The new file is the document's own: it is saved in place from then on.
    const dialogsBefore = (await record()).dialogs.length;
    await typeInDocument(page, 'more');
    await waitForTitle(page, '• copy.docx — Lumipen');
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'copy.docx — Lumipen');
    assert.deepEqual(await writes(), [DIR + 'copy.docx', DIR + 'copy.docx']);
    assert.equal((await record()).dialogs.length, dialogsBefore);
  });

  test('an export the engine cannot make is reported and nothing is written', async () => {
    await openThroughDialog('empty-comment.docx');
    await waitForNewEngine(page);
    await waitForTitle(page, 'empty-comment.docx — Lumipen');
    await typeInDocument(page, 'edited');
    await waitForTitle(page, '• empty-comment.docx — Lumipen');
    const alertsBefore = (await record()).alerts.length;
    await page.keyboard.press('Control+s');
    await waitFor((n) => window.__fakeBridge.record.alerts.length === n, alertsBefore + 1);
    assert.match((await record()).alerts.at(-1), /^Failed to save: ExportError: /);
    assert.equal((await writes()).filter((p) => p.endsWith('empty-comment.docx')).length, 0);
    assert.equal(await page.title(), '• empty-comment.docx — Lumipen');
  });

  test('an export that loses content warns and does not write over the file', async () => {
    await openThroughDialog('short-grid.docx');
    await waitForNewEngine(page);
    await waitForTitle(page, 'short-grid.docx — Lumipen');
    await typeInDocument(page, 'edited');
    await waitForTitle(page, '• short-grid.docx — Lumipen');
    await queueAnswers(page, { save: [null] });
    await page.keyboard.press('Control+s');
    await waitFor(() => window.__fakeBridge.record.dialogs.at(-1)?.kind === 'save');
    assert.equal((await record()).alerts.at(-1), LOSSY_EXPORT('body text: "South"; table cells in the body text: 2 of 4'));
    assert.ok(page.consoleWarnings.includes('content missing in the export: body text: "South"; table cells in the body text: 2 of 4'), page.consoleWarnings.join('\n'));
    assert.equal((await writes()).filter((p) => p.endsWith('short-grid.docx')).length, 0);
    assert.equal(await page.title(), '• short-grid.docx — Lumipen');
  });

  test('core properties without the dcterms namespace still save as a well-formed part', async () => {
    await openThroughDialog('core-no-dcterms.docx');
    await waitForNewEngine(page);
    await waitForTitle(page, 'core-no-dcterms.docx — Lumipen');
    await typeInDocument(page, 'edited');
    await waitForTitle(page, '• core-no-dcterms.docx — Lumipen');
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'core-no-dcterms.docx — Lumipen');
    const core = readZipEntries(Buffer.from((await bridgeFiles(page))[DIR + 'core-no-dcterms.docx'], 'base64'))
      .get('docProps/core.xml')
      .toString('utf8');
    assert.match(core, /dcterms:created/);
    for (const prefix of new Set([...core.matchAll(/<\/?([A-Za-z]+):/g)].map((m) => m[1]))) {
      assert.match(core, new RegExp(`xmlns:${prefix}=`), `prefix ${prefix} is declared`);
    }
  });
});
