// The real editor under Xvfb as a desktop program: names typed in the save panel, printing at the
// document's own paper size, and the Edit menu acting on the document. Driven through X with
// keys and clicks; files on disk in a throw-away folder. One launch per scenario.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/xapp.mjs';
import { readZipEntries } from '../page/support/zip.mjs';
import {
  FIXTURES, FIRST_PAGE_TEXT, PATIENCE, copyFixture, launchEditor, openInEditor as open, scenarioFolder, titleOf, useXSession,
} from './support/editor-under-x.mjs';

let session;
useXSession((started) => { session = started; });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const press = (wid, ...keys) => session.key(wid, ...keys);
const visibleWindows = () => session.visibleWindows();
const waitForNewWindow = (title, known) => session.waitForNewWindow(title, known, PATIENCE);
const openInEditor = (fixture) => open(session, fixture);

async function waitUntilGone(wid) {
  await waitFor(async () => !(await visibleWindows()).includes(wid), { ...PATIENCE, what: `window ${wid} to close` });
}

// The colours of a region of a window ({x, y, width, height}), as ImageMagick's histogram.
function colours(wid, { x, y, width, height }) {
  return session.x('import', ['-window', wid, '-crop', `${width}x${height}+${x}+${y}`, '-format', '%c', 'histogram:info:-']);
}

// The first word of the first page ("Quarterly"), and the colour the engine paints a selection in.
const FIRST_WORD = { x: 420, y: 205, width: 150, height: 24 };
const SELECTION_COLOUR = /#B8B8D4D4FFFF|#B8D4FF\b/i;

// The text of each paragraph of a saved document.
function paragraphs(file) {
  const xml = readZipEntries(readFileSync(file)).get('word/document.xml')?.toString('utf8') ?? '';
  return [...xml.matchAll(/<w:p[ >][\s\S]*?<\/w:p>/g)]
    .map(([p]) => [...p.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1]).join(''))
    .filter((text) => text !== '');
}
const documentText = (file) => paragraphs(file).join('\n');

// Items of the menu bar, in order, as the Edit menu shows them; chosen through the keyboard:
// F10 opens the first menu, Right moves along the bar, Down walks the items, Return activates.
const MENUS = ['File', 'Edit'];
const EDIT_ITEMS = ['Undo', 'Redo', 'Cut', 'Copy', 'Paste', 'Select All'];

async function chooseEditItem(wid, item) {
  const index = EDIT_ITEMS.indexOf(item);
  assert.ok(index >= 0, item);
  await press(wid, 'F10');
  await waitFor(async () => (await session.openMenus()).length > 0, { what: 'the menu open' });
  const keys = [...Array(MENUS.indexOf('Edit')).fill('Right'), ...Array(index + 1).fill('Down'), 'Return'];
  await session.x('xdotool', ['key', '--delay', '50', ...keys]);
  await waitFor(async () => (await session.openMenus()).length === 0, { what: 'the menu closed' });
}

// Ctrl+S, then the document's paragraphs once the file has changed from `previous`.
async function saveAndRead(wid, file, previous) {
  await press(wid, 'ctrl+s');
  return waitFor(() => {
    const text = documentText(file);
    return text !== previous && paragraphs(file);
  }, { ...PATIENCE, what: 'the saved document to change' });
}

// Save As (Ctrl+Shift+S), a path typed into the panel's name field, Return.
async function saveAsTyped(wid, typed) {
  const known = await visibleWindows();
  await press(wid, 'ctrl+shift+s');
  const panel = await waitForNewWindow(/^Save$/, known);
  await press(panel, 'ctrl+a');
  await session.type(panel, typed);
  // The name field completes a typed name inline from the folder (notes -> notes.docx, the
  // completion selected): Delete takes the completion away, so the name stays as typed.
  await sleep(500);
  await press(panel, 'Delete');
  await press(panel, 'Return');
  return panel;
}

test('Save As with a name typed without extension writes <name>.docx', async () => {
  const { wid, work } = await openInEditor('normal.docx');
  const panel = await saveAsTyped(wid, join(work, 'notes'));
  await waitUntilGone(panel);
  await session.waitForTitle(wid, titleOf('notes.docx'), PATIENCE);
  const written = join(work, 'notes.docx');
  assert.ok(existsSync(written), 'notes.docx was not written');
  assert.ok(!existsSync(join(work, 'notes')), 'a file without extension was written');
  assert.equal(documentText(written), documentText(join(FIXTURES, 'normal.docx')));
});

test('Save As onto an existing <name>.docx through the bare name asks first: Cancel writes nothing, Replace writes it', async () => {
  const { wid, work } = await openInEditor('normal.docx');
  const existing = join(work, 'notes.docx');
  copyFileSync(join(FIXTURES, 'three-pages.docx'), existing);
  const original = readFileSync(existing);

  let known = await visibleWindows();
  const panel = await saveAsTyped(wid, join(work, 'notes'));
  const question = await waitForNewWindow(/^Lumipen$/, known);
  await waitUntilGone(panel);
  // Cancel is the default button: Return chooses it.
  await press(question, 'Return');
  await waitUntilGone(question);
  await sleep(500);
  await session.waitForTitle(wid, titleOf('normal.docx'), PATIENCE);
  assert.ok(readFileSync(existing).equals(original), 'notes.docx was written although the user cancelled');
  assert.deepEqual(readdirSync(work).sort(), ['normal.docx', 'notes.docx']);

  known = await visibleWindows();
  await saveAsTyped(wid, join(work, 'notes'));
  const again = await waitForNewWindow(/^Lumipen$/, known);
  // Replace stands right of Cancel: move to it, then activate.
  await press(again, 'Right', 'space');
  await session.waitForTitle(wid, titleOf('notes.docx'), PATIENCE);
  await waitFor(() => documentText(existing) === documentText(join(FIXTURES, 'normal.docx')),
    { ...PATIENCE, what: 'notes.docx to hold the document' });
  assert.deepEqual(readdirSync(work).sort(), ['normal.docx', 'notes.docx']);
});

test('Save As of a document the editor could not open completely proposes "<name> (edited).docx" in its own folder', async () => {
  // The editor runs in another folder than the document's: the panel must not open there.
  const { work, file } = copyFixture(session, 'nested-hyperlink.docx');
  const elsewhere = scenarioFolder(session);
  const { wid } = await launchEditor(session, file, { cwd: elsewhere });
  const message = await waitForNewWindow(/^Lumipen$/, [wid]);
  await press(message, 'Return');
  await waitUntilGone(message);

  const known = await visibleWindows();
  await press(wid, 'ctrl+shift+s');
  const panel = await waitForNewWindow(/^Save$/, known);
  // The proposal as it stands: the panel's folder and name field.
  await press(panel, 'Return');
  await waitUntilGone(panel);
  await session.waitForTitle(wid, titleOf('nested-hyperlink (edited).docx'), PATIENCE);
  assert.deepEqual(readdirSync(work).sort(), ['nested-hyperlink (edited).docx', 'nested-hyperlink.docx']);
  assert.deepEqual(readdirSync(elsewhere), []);
});

test('Edit menu on the document: Undo removes typing and Redo brings it back', async () => {
  const { wid, file } = await openInEditor('normal.docx');
  const original = paragraphs(join(FIXTURES, 'normal.docx'));
  assert.equal(original[0], 'Quarterly report');

  await session.click(wid, FIRST_PAGE_TEXT.x, FIRST_PAGE_TEXT.y);
  await sleep(200);
  await press(wid, 'ctrl+Home', 'End');
  // One key press: one step of the editor's history, however the machine paces the keys.
  await press(wid, 'Z');
  let text = await saveAndRead(wid, file, documentText(join(FIXTURES, 'normal.docx')));
  assert.equal(text[0], 'Quarterly reportZ');

  await chooseEditItem(wid, 'Undo');
  text = await saveAndRead(wid, file, text.join('\n'));
  assert.deepEqual(text, original);

  await chooseEditItem(wid, 'Redo');
  text = await saveAndRead(wid, file, text.join('\n'));
  assert.equal(text[0], 'Quarterly reportZ');
});

// Cut goes through WebKit onto the desktop's clipboard; Paste reads it back in the shell and
// hands it to the engine.
test('Edit menu on the document: Cut and Paste move a word', async () => {
  const { wid, file } = await openInEditor('normal.docx');
  const original = paragraphs(join(FIXTURES, 'normal.docx'));
  await session.click(wid, FIRST_PAGE_TEXT.x, FIRST_PAGE_TEXT.y);
  await sleep(200);
  // The first word selected from the keyboard, cut, and pasted at the end of the line. The
  // engine reads a keyboard selection when WebKit reports it, and not once the menu has taken
  // the focus: the menu opens after the engine has drawn the selection.
  await press(wid, 'ctrl+Home', 'ctrl+shift+Right');
  await waitFor(async () => SELECTION_COLOUR.test(await colours(wid, FIRST_WORD)),
    { ...PATIENCE, what: 'the engine to draw the selection' });
  await chooseEditItem(wid, 'Cut');
  let text = await saveAndRead(wid, file, original.join('\n'));
  assert.equal(text[0], ' report');
  await press(wid, 'End');
  await chooseEditItem(wid, 'Paste');
  text = await saveAndRead(wid, file, text.join('\n'));
  assert.equal(text[0], ' reportQuarterly');
  assert.deepEqual(text.slice(1), original.slice(1));
});

// Print to File from the print dialog (Ctrl+P); answers the written PDF's path.
async function printToFile(wid, work, name) {
  const known = await visibleWindows();
  await press(wid, 'ctrl+p');
  const dialog = await waitForNewWindow(/^Print$/, known);
  // "Print to File" is the only printer row here; select it, then Print (the default button).
  await session.click(dialog, 100, 86);
  await press(dialog, 'Return');
  await waitUntilGone(dialog);
  return waitFor(() => [join(work, `${name}.pdf`), join(session.home, `${name}.pdf`)]
    .find((path) => existsSync(path) && /%%EOF\s*$/.test(readFileSync(path, 'latin1'))),
  { ...PATIENCE, what: `${name}.pdf` });
}

// Each sheet of the PDF: its size in points and where its "Page" heading and first body word sit.
function sheets(pdf) {
  const html = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' });
  return html.split('<page ').slice(1).map((sheet) => {
    const size = /width="([\d.]+)" height="([\d.]+)"/.exec(sheet);
    const word = (text) => {
      const found = new RegExp(`<word xMin="([\\d.]+)" yMin="([\\d.]+)"[^>]*>${text}</word>`).exec(sheet);
      return found && { x: Math.round(Number(found[1])), y: Math.round(Number(found[2])) };
    };
    return { width: Number(size[1]), height: Number(size[2]), heading: word('Page'), body: word('This') };
  });
}

const PAPERS = [
  { fixture: 'a4-pages.docx', pages: 2, width: 595.3, height: 841.9 },
  { fixture: 'landscape-pages.docx', pages: 2, width: 792, height: 612 },
  { fixture: 'three-pages.docx', pages: 3, width: 612, height: 792 },
];

for (const paper of PAPERS) {
  const name = paper.fixture.replace(/\.docx$/, '');
  let printed;
  test(`printing ${paper.fixture} gives sheets of ${paper.width} x ${paper.height} pt with each page where the engine put it`, async () => {
    const { wid, work } = await openInEditor(paper.fixture);
    const pdf = await printToFile(wid, work, name);
    printed = sheets(pdf);
    assert.ok(printed.length >= paper.pages, `${printed.length} sheets`);
    for (const [index, sheet] of printed.slice(0, paper.pages).entries()) {
      const where = `sheet ${index + 1} of ${paper.fixture}: ${JSON.stringify(sheet)}`;
      assert.ok(Math.abs(sheet.width - paper.width) < 1 && Math.abs(sheet.height - paper.height) < 1, where);
      // The document's one-inch margins on every sheet: no scaling, no drift from sheet to sheet.
      assert.ok(sheet.heading && Math.abs(sheet.heading.x - 72) <= 2 && sheet.heading.y >= 70 && sheet.heading.y <= 100, where);
      assert.ok(sheet.body && Math.abs(sheet.body.x - 72) <= 2, where);
      // Sheets after the first all start alike (the line the page break leaves, then the heading).
      const model = index === 0 ? printed[0] : printed[1];
      assert.deepEqual({ heading: sheet.heading, body: sheet.body },
        { heading: model.heading, body: model.body }, `${where} drifted`);
    }
    const text = execFileSync('pdftotext', ['-f', '1', '-l', '1', pdf, '-'], { encoding: 'utf8' });
    assert.equal(text.split(/\s+/).filter(Boolean).join(' '), 'Page 1 heading This is the text of page number 1 of the print test document.');
  });

  test(`printing ${paper.fixture} gives exactly its ${paper.pages} sheets`, () => {
    assert.ok(printed, 'not printed');
    assert.equal(printed.length, paper.pages);
  });
}
