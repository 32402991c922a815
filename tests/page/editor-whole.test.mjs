// Whole documents through the page's own flows (real engine, fake bridge): a flowchart whose
// text sits only in drawing shapes is saved in place while its export keeps that text, and is
// never written over when an export (a test double of the engine's) loses some of it; a ZIP
// bomb is refused with the open flow's message and the start screen stays.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { bridgeFiles, queueAnswers } from './support/fake-bridge.mjs';
import { waitForNewEngine, waitForTitle } from './support/editor.mjs';
import { readZipEntries } from './support/zip.mjs';
import { useFixturePage, LOSSY_EXPORT } from './support/fixture-page.mjs';

const DIR = '/home/ann/charts/';
const NAMES = ['flowchart.docx', 'zip-bomb.docx', 'field-kinds.docx', 'rich-comment.docx'];
let page;
const { record, waitFor, writes } = useFixturePage(DIR, NAMES, (opened) => {
  page = opened;
});
const shapeText = (base64) => {
  const xml = readZipEntries(Buffer.from(base64, 'base64')).get('word/document.xml').toString('utf8');
  return [...xml.matchAll(/<w:txbxContent[^>]*>([\s\S]*?)<\/w:txbxContent>/g)].map((m) => m[1].replace(/<[^>]+>/g, ' ')).join(' ');
};

// Types at the end of the closing paragraph: a click anywhere else on the first page may select
// the flowchart (and Ctrl+End does not always leave a selected drawing), so typing would replace it.
async function typeAtDocumentEnd(text) {
  await page.locator('.doc-editor .superdoc-page').getByText('The chart above is the whole procedure.').click();
  await page.keyboard.press('End');
  await page.keyboard.type(text);
}

describe('whole documents through the page flows', () => {
  test('a ZIP bomb is refused with the open message, before the engine sees it', async () => {
    await queueAnswers(page, { open: [DIR + 'zip-bomb.docx'] });
    await page.keyboard.press('Control+o');
    await waitFor(() => window.__fakeBridge.record.alerts.length === 1);
    assert.match((await record()).alerts[0], /^Failed to open file: ZipError: word\/document\.xml would inflate \d+-fold/);
    await page.locator('.start-screen').waitFor();
    assert.equal(await page.title(), 'Lumipen');
    assert.equal(await page.evaluate(() => window.__appModule.session.instance), null);
  });

  test('a flowchart saves in place with its shape text', async () => {
    await queueAnswers(page, { open: [DIR + 'flowchart.docx'] });
    await page.keyboard.press('Control+o');
    await waitForNewEngine(page);
    await waitForTitle(page, 'flowchart.docx — Lumipen');
    const alerts = (await record()).alerts.length;
    await typeAtDocumentEnd(' edited');
    await waitForTitle(page, '• flowchart.docx — Lumipen');
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'flowchart.docx — Lumipen');
    assert.deepEqual(await writes(), [DIR + 'flowchart.docx']);
    assert.equal((await record()).alerts.length, alerts);
    const saved = shapeText((await bridgeFiles(page))[DIR + 'flowchart.docx']);
    assert.match(readZipEntries(Buffer.from((await bridgeFiles(page))[DIR + 'flowchart.docx'], 'base64')).get('word/document.xml').toString('utf8'), /edited/);
    for (const line of ['Start: ship arrives', 'Cargo declared?', 'and note the tonnage', 'End: berth assigned']) {
      assert.ok(saved.includes(line), `${line} in ${saved}`);
    }
  });

  test('an export that loses one line of a shape is never written over the flowchart', async () => {
    // The engine's export, without one line of one shape (in the shape and its fallback).
    await page.evaluate(() => {
      const engine = window.__appModule.session.instance;
      const exportDocx = engine.export.bind(engine);
      engine.export = async (options) => {
        const I = await import('/js/integrity.js');
        const { rewriteZip } = await import('/js/package/zip-write.js');
        const zip = await I.readZip(new Uint8Array(await (await exportDocx(options)).arrayBuffer()));
        const xml = (await zip.readText('word/document.xml')).split('and note the tonnage').join('');
        return new Blob([rewriteZip(zip, { replace: new Map([['word/document.xml', xml]]) })]);
      };
    });
    await typeAtDocumentEnd(' more');
    await waitForTitle(page, '• flowchart.docx — Lumipen');
    const before = (await bridgeFiles(page))[DIR + 'flowchart.docx'];
    await queueAnswers(page, { save: [null] });
    await page.keyboard.press('Control+s');
    await waitFor(() => window.__fakeBridge.record.dialogs.at(-1)?.kind === 'save').catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await record())}`);
    });
    assert.equal((await record()).alerts.at(-1), LOSSY_EXPORT('text boxes: "and note the tonnage"'));
    assert.equal((await bridgeFiles(page))[DIR + 'flowchart.docx'], before, 'the file on disk is untouched');
    assert.deepEqual(await writes(), [DIR + 'flowchart.docx'], 'only the earlier, complete save');
    assert.equal(await page.title(), '• flowchart.docx — Lumipen');
  });

  // Fields of each common kind (their results cached in the file) and a comment of rich
  // paragraphs: opened, edited and saved in place with no warning, the results still there.
  // (After the flowchart's tests, which keep their document open.) first: the first paragraph.
  for (const [name, first, kept] of [
    ['field-kinds.docx', 'Table 3: tonnage by quay', ['2 March 2024', '«Name»', 'the harbour site', 'Arrivals']],
    ['rich-comment.docx', 'Forty-two ships', []],
  ]) {
    test(`${name} opens and saves in place without a warning`, async () => {
      const alerts = (await record()).alerts.length;
      const writesBefore = (await writes()).length;
      // The document left unsaved before is given up.
      const unsaved = (await page.title()).startsWith('\u2022');
      await queueAnswers(page, { ...(unsaved ? { ask: ['No'] } : {}), open: [DIR + name] });
      await page.keyboard.press('Control+o');
      await waitForNewEngine(page);
      // The engine may mark the document edited while it lays out its fields.
      await page.waitForFunction((t) => document.title.endsWith(t), `${name} — Lumipen`, { timeout: 20000 });
      await page.locator('.doc-editor .superdoc-page').getByText(first).click();
      await page.keyboard.press('End');
      await page.keyboard.type(' Walrus');
      await waitForTitle(page, `• ${name} — Lumipen`);
      await page.keyboard.press('Control+s');
      await waitForTitle(page, `${name} — Lumipen`);
      assert.deepEqual((await writes()).slice(writesBefore), [DIR + name]);
      assert.equal((await record()).alerts.length, alerts, JSON.stringify((await record()).alerts.slice(alerts)));
      const xml = readZipEntries(Buffer.from((await bridgeFiles(page))[DIR + name], 'base64')).get('word/document.xml').toString('utf8');
      const text = xml.replace(/<[^>]+>/g, '');
      for (const result of [first, ...kept, 'Walrus']) assert.ok(text.includes(result), `${result} in ${text}`);
    });
  }
});
