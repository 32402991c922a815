// The real editor under Xvfb, driven through X as a user would: keys and clicks, files on disk in
// a throw-away folder, window titles. One launch of the application per scenario.
//
// Places in the window (1450 x 1100, window-relative), measured on a screenshot of the editor:
// the toolbar's File menu button (aria-label "File menu", the vertical ellipsis at the toolbar's
// left), its "Exit" option in the open menu, and a point on the first page's body text.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { XSession, waitFor } from '../harness/xapp.mjs';
import { readZipEntries } from '../page/support/zip.mjs';

const EXE = process.env.LUMIPEN_EXE;
const FIXTURES = new URL('../fixtures/', import.meta.url).pathname;
// Generous: the engine loads in the web process of a busy 2-core machine.
const PATIENCE = { timeout: 120_000 };

const FILE_MENU_BUTTON = { x: 87, y: 75 };
const EXIT_OPTION = { x: 98, y: 321 };
// Right of the "Exit" label: the open menu's white, else the beige around the page.
const OPEN_MENU_SPOT = { x: 150, y: 321 };
const FIRST_PAGE_TEXT = { x: 700, y: 217 };
// In the first page's left margin: white once the page is painted, the beige background
// before (the title names the file from the start of its load, before the page is there).
const FIRST_PAGE_MARGIN = { x: 340, y: 150 };

let session;
let scenario = 0;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const xdotool = (...args) => session.x('xdotool', args);

const press = (wid, ...keys) => session.key(wid, ...keys);
const typeText = (wid, text) => session.type(wid, text);

async function visibleWindows() {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', '')).split('\n').filter(Boolean);
  } catch (_) {
    return [];  // nothing visible
  }
}

async function geometry(wid) {
  const text = await xdotool('getwindowgeometry', '--shell', wid);
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)`, 'm').exec(text)[1]);
  return { width: value('WIDTH'), height: value('HEIGHT') };
}

// A window that was not there before, titled `title`.
async function waitForNewWindow(title, known) {
  return waitFor(async () => {
    for (const wid of await visibleWindows()) {
      if (known.includes(wid)) continue;
      try {
        if (title.test(await session.windowTitle(wid))) return wid;
      } catch (_) {
        // gone meanwhile
      }
    }
    return null;
  }, { ...PATIENCE, what: `a new window titled ${title}` });
}

async function waitUntilGone(wid) {
  await waitFor(async () => !(await visibleWindows()).includes(wid), { ...PATIENCE, what: `window ${wid} to close` });
}

// A folder of its own holding a copy of the fixture; the application starts in that folder
// with the copy's path on its command line and shows the document.
async function openInEditor(fixture) {
  const work = join(session.dir, `scenario-${++scenario}`);
  mkdirSync(work);
  const file = join(work, fixture);
  copyFileSync(join(FIXTURES, fixture), file);
  const known = await visibleWindows();
  const app = session.launch(EXE, [file], { cwd: work, env: { GTK_USE_PORTAL: '0' } });
  try {
    const wid = await waitForNewWindow(/Lumipen$/, known);
    await session.waitForTitle(wid, titleOf(fixture), PATIENCE);
    await waitFor(async () => (await pixel(wid, FIRST_PAGE_MARGIN)) === '#FFFFFF', { ...PATIENCE, what: 'the first page' });
    return { app, wid, work, file };
  } catch (error) {
    throw new Error(`${error.message}\n--- application output ---\n${app.output()}`);
  }
}

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const titleOf = (name, { dirty = false } = {}) => new RegExp(`^${dirty ? '\u2022 ' : ''}${escape(name)} \u2014 Lumipen$`);

// Puts the caret at the end of a line of the first page and types there.
async function typeIntoDocument(wid, text) {
  await session.click(wid, FIRST_PAGE_TEXT.x, FIRST_PAGE_TEXT.y);
  await sleep(200);
  await press(wid, 'End');
  await typeText(wid, text);
}

// The colour of one pixel of a window, as "#RRGGBB".
async function pixel(wid, { x, y }) {
  const text = await session.x('import', ['-window', wid, '-crop', `1x1+${x}+${y}`, 'txt:-']);
  return /#[0-9A-F]{6}/i.exec(text)?.[0].toUpperCase();
}

function documentXml(file) {
  return readZipEntries(readFileSync(file)).get('word/document.xml')?.toString('utf8');
}

before(async () => {
  assert.ok(EXE, 'LUMIPEN_EXE must name the lumipen executable');
  session = await XSession.start({ bus: true });
});

// A scenario that failed half-way must not leave its window to the next one.
afterEach(async () => {
  for (const app of session?.apps ?? []) {
    if (app.running) {
      app.kill('SIGKILL');
      await app.exited;
    }
  }
});

after(async () => {
  if (process.env.XAPP_ECHO) for (const app of session?.apps ?? []) process.stderr.write(app.output());
  await session?.stop();
});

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
  await waitFor(async () => (await pixel(wid, OPEN_MENU_SPOT)) === '#FFFFFF', { ...PATIENCE, what: 'the File menu to open' });
  const beforeQuestion = await visibleWindows();
  await session.click(wid, EXIT_OPTION.x, EXIT_OPTION.y);
  const question = await waitForNewWindow(/^Lumipen$/, beforeQuestion);
  assert.ok(app.running, 'the application ended before the user answered');
  // "No" is the left button, "Yes" the right one.
  const box = await geometry(question);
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
  const work = join(session.dir, `scenario-${++scenario}`);
  mkdirSync(work);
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
