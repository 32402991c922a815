// The real editor under Xvfb, driven through X as a user would: keys and clicks, files on disk in
// a throw-away folder, window titles. One launch of the application per scenario.
//
// Places in the window (window-relative), measured on a screenshot of the editor: the toolbar's
// File menu button (aria-label "File menu", the vertical ellipsis at the toolbar's left) and its
// "Exit" option in the open menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/xapp.mjs';
import { readZipEntries } from '../page/support/zip.mjs';
import { EXE, PATIENCE, openInEditor as open, scenarioFolder, titleOf, typeAtLineEnd, useXSession } from './support/editor-under-x.mjs';

const FILE_MENU_BUTTON = { x: 87, y: 75 };
const EXIT_OPTION = { x: 98, y: 321 };
// Right of the "Exit" label: the open menu's white, else the beige around the page.
const OPEN_MENU_SPOT = { x: 150, y: 321 };

let session;
useXSession((started) => { session = started; });

const press = (wid, ...keys) => session.key(wid, ...keys);
const visibleWindows = () => session.visibleWindows();
const waitForNewWindow = (title, known) => session.waitForNewWindow(title, known, PATIENCE);
const openInEditor = (fixture) => open(session, fixture);
const typeIntoDocument = (wid, text) => typeAtLineEnd(session, wid, text);

async function waitUntilGone(wid) {
  await waitFor(async () => !(await visibleWindows()).includes(wid), { ...PATIENCE, what: `window ${wid} to close` });
}

function documentXml(file) {
  return readZipEntries(readFileSync(file)).get('word/document.xml')?.toString('utf8');
}

test('a document named on the command line is edited, saved in place with no question, and SIGTERM on it ends with 0', async () => {
  const { app, wid, file } = await openInEditor('normal.docx');
  const windows = await visibleWindows();
  const original = readFileSync(file);

  await typeIntoDocument(wid, ' Quokkaword');
  await session.waitForTitle(wid, titleOf('normal.docx', { dirty: true }), PATIENCE);

  const before = statSync(file).mtimeMs;
  await press(wid, 'ctrl+s');
  await session.waitForTitle(wid, titleOf('normal.docx'), PATIENCE);
  await waitFor(() => statSync(file).mtimeMs !== before, { ...PATIENCE, what: 'the file to be written' });
  const xml = documentXml(file);
  assert.ok(xml, 'the saved file has no word/document.xml');
  assert.match(xml, /Quokkaword/);
  assert.ok(!readFileSync(file).equals(original));
  // No message, question or save panel came up on the way (no false alarm on a sound document).
  assert.deepEqual((await visibleWindows()).filter((w) => !windows.includes(w)), []);

  // Clean now: the exit request is granted by the page's save guard without asking.
  app.kill('SIGTERM');
  assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
});

test('printing a three-page document to a file gives its three Letter pages alone under its own name; Exit with changes asks, and No ends with 0', async () => {
  const { app, wid, work, file } = await openInEditor('three-pages.docx');
  const original = readFileSync(file);
  const known = await visibleWindows();

  await press(wid, 'ctrl+p');
  const dialog = await waitForNewWindow(/^Print$/, known);
  // "Print to File" is the only printer row here; select it, then Print (the default button).
  await session.click(dialog, 100, 86);
  await press(dialog, 'Return');
  await waitUntilGone(dialog);
  // The proposed name is the document's without ".docx", in the dialog's default folder.
  const pdf = await waitFor(() => [join(work, 'three-pages.pdf'), join(session.home, 'three-pages.pdf')]
    .find((path) => existsSync(path) && /%%EOF\s*$/.test(readFileSync(path, 'latin1'))),
  { ...PATIENCE, what: 'three-pages.pdf' });
  await session.waitForTitle(wid, titleOf('three-pages.docx'), PATIENCE);

  // An unsaved change, then the File menu's Exit: the save question comes first.
  await typeIntoDocument(wid, ' Unsavedword');
  await session.waitForTitle(wid, titleOf('three-pages.docx', { dirty: true }), PATIENCE);
  await session.click(wid, FILE_MENU_BUTTON.x, FILE_MENU_BUTTON.y);
  await waitFor(async () => (await session.pixel(wid, OPEN_MENU_SPOT)) === '#FFFFFF', { ...PATIENCE, what: 'the File menu to open' });
  const beforeQuestion = await visibleWindows();
  await session.click(wid, EXIT_OPTION.x, EXIT_OPTION.y);
  const question = await waitForNewWindow(/^Lumipen$/, beforeQuestion);
  assert.ok(app.running, 'the application ended before the user answered');
  // "No" is the left button, "Yes" the right one.
  const box = await session.windowSize(question);
  await session.click(question, Math.round(box.width * 0.25), box.height - 20);
  assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
  assert.ok(readFileSync(file).equals(original), 'the document was written although the user said No');

  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.match(info, /^Page size:\s+612 x 792 pts/m);  // US Letter
  const pages = Number(/^Pages:\s+(\d+)$/m.exec(info)[1]);
  const texts = [];
  for (let n = 1; n <= pages; n++) {
    const text = execFileSync('pdftotext', ['-f', `${n}`, '-l', `${n}`, pdf, '-'], { encoding: 'utf8' });
    texts.push(text.split(/\s+/).filter(Boolean).join(' '));
  }
  // Each sheet holds one page of the document and nothing else: no title strip, toolbar or menu.
  assert.deepEqual(texts, [1, 2, 3].map((n) => `Page ${n} heading This is the text of page number ${n} of the print test document.`));
  // At the document's own size and place on every sheet: each heading 1 in (the document's
  // margin) from the left and top edges, give or take the line left by the page break.
  const headings = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' })
    .split('<page ').slice(1)
    .map((sheet) => /<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>Page<\/word>/.exec(sheet))
    .map((word) => word && { x: Math.round(Number(word[1])), y: Math.round(Number(word[2])) });
  for (const [index, heading] of headings.entries()) {
    assert.ok(heading && Math.abs(heading.x - 72) <= 2 && heading.y >= 70 && heading.y <= 100,
      `sheet ${index + 1}: heading at ${JSON.stringify(heading)}, not 1 in from the top left`);
  }
});

test('a document the editor cannot hold completely is reported once, and Ctrl+S never writes over it', async () => {
  // A caption's SEQ number is dropped by the engine (a package it misreads but can be repaired
  // for, such as an empty final section, now opens completely).
  const { wid, file } = await openInEditor('seq-caption.docx');
  const original = readFileSync(file);
  // The message box (titled with the application's name) says the document could not be opened
  // completely; the document stays open under its name.
  const message = await waitForNewWindow(/^Lumipen$/, [wid]);
  await press(message, 'Return');
  await waitUntilGone(message);
  await session.waitForTitle(wid, titleOf('seq-caption.docx'), PATIENCE);

  await typeIntoDocument(wid, 'Newword');
  await session.waitForTitle(wid, titleOf('seq-caption.docx', { dirty: true }), PATIENCE);
  const known = await visibleWindows();
  await press(wid, 'ctrl+s');
  // Save asks for a new file instead of writing the original.
  const panel = await waitForNewWindow(/^Save$/, known);
  await press(panel, 'Escape');
  await waitUntilGone(panel);
  await session.waitForTitle(wid, titleOf('seq-caption.docx', { dirty: true }), PATIENCE);
  assert.ok(readFileSync(file).equals(original), 'the original file was written');
  assert.deepEqual((await visibleWindows()).filter((w) => !known.includes(w)), [], 'a second message came up');
});

test('a FIFO named on the command line is refused at once with a message; the editor stays usable and SIGTERM ends it with 0', async () => {
  const work = scenarioFolder(session);
  const fifo = join(work, 'fifo.docx');
  execFileSync('mkfifo', [fifo]);
  const known = await visibleWindows();
  // Nothing ever writes into the FIFO: a read that waited for a writer would hang here forever.
  const app = session.launch(EXE, [fifo], { cwd: work, env: { GTK_USE_PORTAL: '0' } });
  const wid = await waitForNewWindow(/Lumipen$/, known);
  const message = await waitForNewWindow(/^Lumipen$/, [...known, wid]);
  await press(message, 'Return');
  await waitUntilGone(message);
  assert.ok(statSync(fifo).isFIFO(), 'the FIFO is still a FIFO');
  app.kill('SIGTERM');
  assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
});
