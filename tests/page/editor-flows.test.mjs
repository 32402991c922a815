// The document workflow in headless chromium with the real engine and a fake bridge: new from
// blank and templates, typing, save and save as, open (dialog, recent list, cold start), the save
// guard's branches, printing titles, and an HTML file chosen in the open dialog.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, sharedPage, viewModel } from './support/browser.mjs';
import { bridgeRecord, bridgeFiles, queueAnswers, releaseCommand } from './support/fake-bridge.mjs';
import { readZipEntries } from './support/zip.mjs';
import { waitForNewEngine, typeInDocument, waitForTitle, fixtureBase64, documentXml } from './support/editor.mjs';

const RECENTS_KEY = 'quorvel-recents';

// The recent list as the page stored it, once it equals `expected` or after a few seconds: a
// file is recorded when its open flow finishes, after the check that follows the engine's ready.
async function settledRecents(page, expected) {
  const stored = ([k, want]) => localStorage.getItem(k) === want;
  await page.waitForFunction(stored, [RECENTS_KEY, JSON.stringify(expected)], { timeout: 10000 }).catch(() => {});
  return page.evaluate((k) => JSON.parse(localStorage.getItem(k)), RECENTS_KEY);
}
const REPORT = '/home/ann/Report.DOCX';
const LETTER = '/home/ann/Letter.docx';

const browser = useBrowser();

const record = (page) => bridgeRecord(page);
const commandsNamed = async (page, name) => (await record(page)).commands.filter((c) => c.name === name);
const waitForRecord = (page, predicate, arg) =>
  page.waitForFunction(predicate, arg, { timeout: 20000, polling: 50 });
const stripText = async (page) => (await page.locator('.window-titlebar').textContent()).trim();
// The open document takes the name of path, as a Save As to path would give it (nothing is
// written; the file read or last written stays the one known).
const nameDocument = (page, path) =>
  page.evaluate((p) => {
    const { session } = window.__appModule;
    session.saved(session.generation, { path: p, fileIdentity: session.knownFileIdentity, editsAtExport: session.editCount });
  }, path);

describe('new documents, typing and saving', () => {
  const shared = sharedPage(browser, () => ({}));

  test('Blank opens clean; typing marks it unsaved', async () => {
    const { page } = shared;
    await page.locator('.template-tile', { hasText: 'Blank' }).click();
    await waitForNewEngine(page);
    assert.equal(await page.title(), 'Untitled — Lumipen');
    assert.equal(await stripText(page), 'Untitled');
    assert.equal(await page.locator('.start-screen').count(), 0);
    assert.equal(await page.locator('#superdoc-toolbar').isVisible(), true);

    await typeInDocument(page, 'Hello typed words');
    await waitForTitle(page, '• Untitled — Lumipen');
    assert.equal(await stripText(page), '• Untitled');
  });

  test('the face picker lists the twelve faces sorted, Arial first and Verdana last', async () => {
    const { page } = shared;
    const labels = await page.evaluate(async () => {
      const { session } = await import('./js/app.js');
      const { getFontFamilyItem } = await import('./js/engine.js');
      return getFontFamilyItem(session.instance).nestedOptions.value.map((o) => o.label);
    });
    assert.equal(labels.length, 12);
    assert.equal(labels[0], 'Arial');
    assert.equal(labels.at(-1), 'Verdana');
    assert.deepEqual(labels, [...labels].sort((a, b) => a.localeCompare(b)));
  });

  test('Save on an untitled document asks for document.docx and writes the typed text', async () => {
    const { page } = shared;
    await queueAnswers(page, { save: ['/home/ann/Typed.docx'] });
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'Typed.docx — Lumipen');
    const { dialogs } = await record(page);
    assert.deepEqual(dialogs.at(-1), {
      kind: 'save',
      args: [{ defaultPath: 'document.docx', filters: [{ name: 'Word document', extensions: ['docx'] }] }],
    });
    const files = await bridgeFiles(page);
    assert.match(documentXml(files['/home/ann/Typed.docx']), /Hello typed words/);
    assert.deepEqual(await page.evaluate((k) => JSON.parse(localStorage.getItem(k)), RECENTS_KEY), [
      '/home/ann/Typed.docx',
    ]);
  });

  test('an edit made while a save is being written keeps the document unsaved', async () => {
    const { page } = shared;
    await typeInDocument(page, ' more');
    await waitForTitle(page, '• Typed.docx — Lumipen');
    await page.evaluate(() => window.__fakeBridge.holdCommands.add('write_file'));
    await page.keyboard.press('Control+s');
    await waitForRecord(page, () => window.__fakeBridge.held.length === 1);
    await page.keyboard.type(' later');
    await releaseCommand(page, 'write_file');
    await page.evaluate(() => window.__fakeBridge.holdCommands.delete('write_file'));
    await waitForRecord(page, () => window.__fakeBridge.held.length === 0);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.title(), '• Typed.docx — Lumipen');
    const written = documentXml((await bridgeFiles(page))['/home/ann/Typed.docx']);
    assert.match(written, /more/);

    // Saving again writes the later edit and clears the mark.
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'Typed.docx — Lumipen');
    assert.match(documentXml((await bridgeFiles(page))['/home/ann/Typed.docx']), /later/);
  });

  test('Save As suggests the current name in its folder; cancelling writes nothing', async () => {
    const { page } = shared;
    const writesBefore = (await commandsNamed(page, 'write_file')).length;
    const dialogsBefore = (await record(page)).dialogs.length;
    await page.keyboard.press('Control+Shift+S');
    await waitForRecord(page, (n) => window.__fakeBridge.record.dialogs.length === n, dialogsBefore + 1);
    assert.equal((await record(page)).dialogs.at(-1).args[0].defaultPath, '/home/ann/Typed.docx');
    assert.equal((await commandsNamed(page, 'write_file')).length, writesBefore);
    assert.equal(await page.title(), 'Typed.docx — Lumipen');
  });

  test('each template opens as an untitled document without the unsaved mark', async () => {
    const { page } = shared;
    for (const name of ['Resume', 'Cover Letter', 'Meeting Notes', 'Report']) {
      await page.keyboard.press('Control+n'); // clean document: no question
      await page.locator('.start-screen').waitFor();
      assert.equal(await page.title(), 'Lumipen');
      await page.locator('.template-tile', { hasText: name }).click();
      await waitForNewEngine(page);
      assert.equal(await page.title(), 'Untitled — Lumipen', name);
      assert.ok((await page.locator('.doc-editor .superdoc-page').count()) >= 1, name);
    }
    assert.deepEqual((await record(page)).dialogs.filter((d) => d.kind === 'ask'), []);
    // Save As of an untitled document suggests document.docx; the package written is sound.
    await queueAnswers(page, { save: ['/home/ann/FromReport.docx'] });
    await page.keyboard.press('Control+Shift+S');
    await waitForTitle(page, 'FromReport.docx — Lumipen');
    assert.equal((await record(page)).dialogs.at(-1).args[0].defaultPath, 'document.docx');
    assert.deepEqual((await record(page)).alerts, []);
    const entries = readZipEntries(Buffer.from((await bridgeFiles(page))['/home/ann/FromReport.docx'], 'base64'));
    const core = entries.get('docProps/core.xml').toString('utf8');
    assert.match(core, /<dc:title>Report<\/dc:title>/);
    for (const prefix of new Set([...core.matchAll(/<\/?([A-Za-z]+):/g)].map((m) => m[1]))) {
      assert.match(core, new RegExp(`xmlns:${prefix}=`), `prefix ${prefix} is declared`);
    }
  });

  test('a template that cannot be fetched reports it and leaves the start screen', async () => {
    const { page } = shared;
    await page.keyboard.press('Control+n');
    await page.locator('.start-screen').waitFor();
    await viewModel(page, (vm) => vm.flows.newFromTemplate({ id: 'gone', name: 'Gone', file: 'gone.docx' }));
    assert.equal((await record(page)).alerts.at(-1), 'Failed to load template: Error: fetch gone.docx: 404');
    assert.equal(await page.locator('.start-screen').count(), 1);
    assert.ok(page.consoleErrors.some((line) => line.startsWith('template open failed')));
  });
});

describe('opening, the save guard and printing', () => {
  const shared = sharedPage(browser, () => ({
    bridge: { files: { [REPORT]: fixtureBase64('report.docx'), [LETTER]: fixtureBase64('letter.docx') } },
  }));

  test('Open reads the chosen file, shows its name and records it', async () => {
    const { page } = shared;
    await queueAnswers(page, { open: [REPORT] });
    await page.locator('.recent-open-btn', { hasText: 'Open' }).click();
    await waitForNewEngine(page);
    await waitForTitle(page, 'Report.DOCX — Lumipen');
    assert.deepEqual(await commandsNamed(page, 'read_file'), [{ name: 'read_file', args: { path: REPORT } }]);
    assert.deepEqual(await settledRecents(page, [REPORT]), [REPORT]);
    assert.match(await page.locator('.doc-editor').innerText(), /Next Steps/);
  });

  test('printing shows the name without .docx in both titles, then restores them', async () => {
    const { page } = shared;
    await page.keyboard.press('Control+p');
    await waitForRecord(page, () => window.__fakeBridge.record.prints.length === 1);
    assert.deepEqual((await record(page)).prints, [{ documentTitle: 'Report', nativeTitle: 'Report' }]);
    await waitForRecord(page, () => window.__fakeBridge.record.titles.at(-1) === 'Report.DOCX — Lumipen');
    assert.equal(await page.title(), 'Report.DOCX — Lumipen');

    const cases = [
      ['/d/notes.html', 'notes.html'],
      ['/d/Untitled', 'Untitled'],
      ['/d/a.docx.docx', 'a.docx'],
    ];
    for (const [path, printTitle] of cases) {
      await nameDocument(page, path);
      await viewModel(page, (vm) => vm.flows.onExportPdf());
      assert.equal((await record(page)).prints.at(-1).documentTitle, printTitle, path);
    }
    await nameDocument(page, REPORT);
  });

  test('guard "No": the other document opens and the changes are dropped', async () => {
    const { page } = shared;
    await typeInDocument(page, 'dropped words');
    await waitForTitle(page, '• Report.DOCX — Lumipen');
    await queueAnswers(page, { ask: ['No'], open: [LETTER] });
    await page.keyboard.press('Control+o');
    await waitForNewEngine(page);
    await waitForTitle(page, 'Letter.docx — Lumipen');
    const { dialogs } = await record(page);
    assert.deepEqual(dialogs.at(-2), {
      kind: 'ask',
      args: ['Do you want to save the file you are editing?', { title: 'Lumipen', okLabel: 'Yes', cancelLabel: 'No' }],
    });
    assert.deepEqual(await commandsNamed(page, 'write_file'), []);
  });

  test('guard "Yes": the document is saved first, then the other opens', async () => {
    const { page } = shared;
    await typeInDocument(page, 'kept words');
    await waitForTitle(page, '• Letter.docx — Lumipen');
    await queueAnswers(page, { ask: ['Yes'], open: [REPORT] });
    await page.keyboard.press('Control+o');
    await waitForNewEngine(page);
    await waitForTitle(page, 'Report.DOCX — Lumipen');
    const writes = await commandsNamed(page, 'write_file');
    assert.deepEqual(writes.map((w) => w.args.path), [LETTER]);
    assert.match(documentXml((await bridgeFiles(page))[LETTER]), /kept words/);
    assert.deepEqual(await settledRecents(page, [REPORT, LETTER]), [REPORT, LETTER]);
  });

  test('guard "Yes" with the save dialog cancelled keeps the unsaved document', async () => {
    const { page } = shared;
    await page.keyboard.press('Control+n');
    await page.locator('.template-tile', { hasText: 'Blank' }).click();
    await waitForNewEngine(page);
    await typeInDocument(page, 'untitled words');
    await waitForTitle(page, '• Untitled — Lumipen');
    const opensBefore = (await record(page)).dialogs.filter((d) => d.kind === 'open').length;
    await queueAnswers(page, { ask: ['Yes'], save: [null] });
    await page.keyboard.press('Control+o');
    await waitForRecord(page, () => window.__fakeBridge.record.dialogs.at(-1)?.kind === 'save');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal((await record(page)).dialogs.filter((d) => d.kind === 'open').length, opensBefore);
    assert.equal(await page.title(), '• Untitled — Lumipen');
  });

  test('guard "Yes" with a failing write reports it and stays', async () => {
    const { page } = shared;
    await page.evaluate(() => {
      window.__fakeBridge.failCommands.write_file = 'write /ro/x.docx: Permission denied (os error 13)';
    });
    await queueAnswers(page, { ask: ['Yes'], save: ['/ro/x.docx'] });
    await page.keyboard.press('Control+n');
    await waitForRecord(page, () => window.__fakeBridge.record.alerts.length > 0);
    assert.deepEqual((await record(page)).alerts, ['Failed to save: write /ro/x.docx: Permission denied (os error 13)']);
    assert.ok(page.consoleErrors.some((line) => line.startsWith('save failed')));
    assert.equal(await page.title(), '• Untitled — Lumipen');
    assert.equal(await page.locator('.start-screen').count(), 0);
    await page.evaluate(() => delete window.__fakeBridge.failCommands.write_file);
  });

  test('an HTML file chosen in the open dialog is refused with a message', async () => {
    const { page } = shared;
    await queueAnswers(page, { ask: ['No'], open: ['/home/ann/page.html'] });
    await page.keyboard.press('Control+o');
    await waitForRecord(page, () => window.__fakeBridge.record.alerts.length === 2);
    assert.equal(
      (await record(page)).alerts.at(-1),
      'Failed to open file: page.html is an HTML file; Lumipen opens Word documents (.docx) only',
    );
    assert.deepEqual(
      (await commandsNamed(page, 'read_file')).filter((c) => c.args.path.endsWith('.html')),
      [],
    );
    assert.equal(await page.title(), '• Untitled — Lumipen');
  });
});

describe('cold start and the recent list', () => {
  const shared = sharedPage(browser, () => ({
    bridge: { pendingOpen: REPORT, files: { [REPORT]: fixtureBase64('report.docx') } },
    storage: { [RECENTS_KEY]: JSON.stringify(['/gone/Deleted.docx']) },
  }));

  test('a pending document opens at launch without a question and is recorded', async () => {
    const { page } = shared;
    await waitForNewEngine(page);
    await waitForTitle(page, 'Report.DOCX — Lumipen');
    const { dialogs, commands, listens } = await record(page);
    assert.deepEqual(dialogs, []);
    assert.equal(commands[0].name, 'take_pending_open');
    assert.deepEqual(listens, ['open-file', 'drag-drop', 'toggle-check-spelling', 'drag-enter', 'drag-leave', 'menu-command', 'app-quit-requested', 'color-scheme-changed']);
    const recorded = [REPORT, '/gone/Deleted.docx'];
    assert.deepEqual(await settledRecents(page, recorded), recorded);
  });

  test('a deleted recent file reports the read error and stays in the list', async () => {
    const { page } = shared;
    await page.keyboard.press('Control+n');
    await page.locator('.recent-row').first().waitFor();
    assert.deepEqual(await page.locator('.recent-row .recent-name').allTextContents(), ['Report.DOCX', 'Deleted.docx']);
    await page.locator('.recent-row', { hasText: 'Deleted.docx' }).click();
    await waitForRecord(page, () => window.__fakeBridge.record.alerts.length === 1);
    assert.deepEqual((await record(page)).alerts, [
      'Failed to open recent file: read /gone/Deleted.docx: No such file or directory (os error 2)',
    ]);
    assert.ok(page.consoleErrors.some((line) => line.startsWith('open recent failed')));
    assert.equal(await page.locator('.recent-row').count(), 2);
    assert.equal(await page.title(), 'Lumipen');

    await page.locator('.recent-row', { hasText: 'Report.DOCX' }).click();
    await waitForNewEngine(page);
    await waitForTitle(page, 'Report.DOCX — Lumipen');
  });
});
