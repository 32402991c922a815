// The editor as a Linux desktop program, under Xvfb with a private session bus: the native File
// menu (Open…, Save, Ctrl+N on the start screen), closing the main window through the save
// guard, the desktop's recently used files, and the desktop's dark style. Driven through X with
// keys and clicks; files on disk in a throw-away folder. One launch per scenario.
//   DESKTOP_SCREENSHOT_DIR, when set, keeps a screenshot of the window in each colour scheme.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/xapp.mjs';
import { readZipEntries } from '../page/support/zip.mjs';
import {
  EXE, FIRST_PAGE_MARGIN, PATIENCE, copyFixture, launchEditor, scenarioFolder, titleOf, typeAtLineEnd,
  useXSession, waitForFirstPage,
} from './support/editor-under-x.mjs';

// The page's console on standard output: it says which colour scheme it shows once it listens to
// the shell's events (the File menu's commands among them).
const LAUNCH_ENV = { GTK_USE_PORTAL: '0', WEBSHELL_CONSOLE_TO_STDOUT: '1' };
const DOCX_MIME = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

let session;
useXSession((started) => { session = started; });

const press = (wid, ...keys) => session.key(wid, ...keys);

// Launches the editor on its start screen and waits until the page listens: { app, wid }.
// The process is killed when the test ends, passed or not: a single instance left running would
// take the next test's launch as its own.
async function launchOnStartScreen({ env = {} } = {}) {
  const known = await session.visibleWindows();
  const app = session.launch(EXE, [], { cwd: scenarioFolder(session), env: { ...LAUNCH_ENV, ...env } });
  afterCurrentTest(app);
  const wid = await session.waitForNewWindow(/^Lumipen$/, known, PATIENCE);
  await waitForColorScheme(app, /light|dark/);
  return { app, wid };
}

let running = [];
afterEach(async () => {
  for (const app of running) {
    if (app.running) {
      app.kill('SIGKILL');
      await app.exited;
    }
  }
  running = [];
});
const afterCurrentTest = (app) => running.push(app);

function waitForColorScheme(app, scheme, times = 1) {
  const line = new RegExp(`color scheme: (?:${scheme.source})`, 'g');
  return waitFor(() => (app.output().match(line) ?? []).length >= times, { ...PATIENCE, what: `the page showing ${scheme}` });
}

// The File menu's items as the keyboard meets them (greyed items are skipped): without a
// document, and with one.
const FILE_ITEMS = {
  start: ['New', 'Open…', 'Open Recent', 'Close', 'Quit'],
  editor: ['New', 'Open…', 'Open Recent', 'Save', 'Save As…', 'Export PDF…', 'Print…', 'Close', 'Quit'],
};

// F10 opens the File menu (the first of the bar), Down walks its items, Return activates.
async function chooseFileItem(wid, screen, item) {
  const index = FILE_ITEMS[screen].indexOf(item);
  assert.ok(index >= 0, item);
  await press(wid, 'F10');
  await waitFor(async () => (await session.openMenus()).length > 0, { what: 'the menu open' });
  await session.x('xdotool', ['key', '--delay', '50', ...Array(index + 1).fill('Down'), 'Return']);
  await waitFor(async () => (await session.openMenus()).length === 0, { what: 'the menu closed' });
}

function documentText(file) {
  const xml = readZipEntries(readFileSync(file)).get('word/document.xml')?.toString('utf8') ?? '';
  return [...xml.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1]).join('');
}

// The desktop's recently used files (GtkRecentManager's file in the session's data folder).
const recentlyUsed = () => join(session.env.XDG_DATA_HOME, 'recently-used.xbel');

function recentEntry(file) {
  const path = recentlyUsed();
  if (!existsSync(path)) return null;
  const xbel = readFileSync(path, 'utf8');
  const href = `file://${encodeURI(file)}`;
  return [...xbel.matchAll(/<bookmark [\s\S]*?<\/bookmark>/g)].map(([entry]) => entry).find((entry) => entry.includes(`href="${href}"`)) ?? null;
}

test('File > Open… opens a document, records it in the desktop\'s recent files, and File > Save writes it', async () => {
  const { work, file } = copyFixture(session, 'normal.docx');
  const { app, wid } = await launchOnStartScreen();

  const known = await session.visibleWindows();
  await chooseFileItem(wid, 'start', 'Open…');
  const chooser = await session.waitForNewWindow(/^Open$/, known, PATIENCE);
  // The chooser opens on its recent files: Ctrl+L gives it the location field.
  await press(chooser, 'ctrl+l');
  await session.type(chooser, file);
  // The location field's completion takes the first Enter when it has caught up with the typing
  // (under Xvfb it mostly has): Enter is pressed again while the chooser stays. A chooser that
  // is gone takes no key (the focus command fails on it), so nothing reaches the editor.
  for (let enter = 0; enter < 3; enter++) {
    try {
      await press(chooser, 'Return');
      await waitFor(async () => !(await session.visibleWindows()).includes(chooser), { timeout: 10_000, what: 'the chooser closed' });
      break;
    } catch {
      if (!(await session.visibleWindows()).includes(chooser)) break;
    }
  }
  await session.waitForTitle(wid, titleOf('normal.docx'), PATIENCE);
  await waitForFirstPage(session, wid);

  // The file chooser records what it opens too: the entry is waited for with this application in it.
  const application = /<bookmark:application name="Lumipen" exec="&apos;lumipen %u&apos;"/;
  const entry = await waitFor(() => {
    const found = recentEntry(file);
    return found && application.test(found) && found;
  }, { ...PATIENCE, what: 'the document in recently-used.xbel with Lumipen as its application' });
  assert.match(entry, new RegExp(`<mime:mime-type type="${DOCX_MIME.replaceAll('.', '\\.')}"/>`));
  assert.doesNotMatch(entry, /<bookmark:application name="lumipen"/, 'one program recorded under two names');

  const before = documentText(file);
  // A letter the document does not hold, so that taking it out again gives the text before.
  await typeAtLineEnd(session, wid, 'Z');
  await session.waitForTitle(wid, titleOf('normal.docx', { dirty: true }), PATIENCE);
  await chooseFileItem(wid, 'editor', 'Save');
  await session.waitForTitle(wid, titleOf('normal.docx'), PATIENCE);
  const after = await waitFor(() => {
    const text = documentText(file);
    return text !== before && text;
  }, { ...PATIENCE, what: 'normal.docx to change' });
  assert.ok(!before.includes('Z'));
  assert.equal(after.replace('Z', ''), before);
  assert.equal(readFileSync(join(work, 'normal.docx')).subarray(0, 2).toString(), 'PK');
  app.kill('SIGKILL');
});

test('Ctrl+N on the start screen makes a blank document; closing the window with its changes asks: Escape keeps it, "No" ends the process with 0', async () => {
  const { app, wid } = await launchOnStartScreen();
  await press(wid, 'ctrl+n');
  await session.waitForTitle(wid, titleOf('Untitled'), PATIENCE);
  await waitForFirstPage(session, wid);
  await typeAtLineEnd(session, wid, 'hello');
  await session.waitForTitle(wid, titleOf('Untitled', { dirty: true }), PATIENCE);

  let known = await session.visibleWindows();
  await session.closeWindow(wid);
  const question = await session.waitForNewWindow(/^Lumipen$/, known, PATIENCE);
  await press(question, 'Escape');
  await waitFor(async () => !(await session.visibleWindows()).includes(question), { what: 'the question closed' });
  assert.ok(app.running, 'a dismissed question ended the process');
  assert.ok(await session.isViewable(wid), 'the window went away');
  assert.match(await session.windowTitle(wid), titleOf('Untitled', { dirty: true }));

  known = await session.visibleWindows();
  await session.closeWindow(wid);
  const again = await session.waitForNewWindow(/^Lumipen$/, known, PATIENCE);
  // "No" is the left button.
  const box = await session.windowSize(again);
  await session.click(again, Math.round(box.width * 0.25), box.height - 20);
  assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null }, app.output());
});

// Window-relative places in the 1450 x 1100 window: below the menu bar, the title strip, then
// the toolbar; the grey-brown desk around the first page; the menu bar itself.
const PLACES = {
  menuBar: { x: 700, y: 12 },
  titleStrip: { x: 300, y: 40 },
  toolbar: { x: 1300, y: 75 },
  desk: { x: 200, y: 600 },
};

const SCHEMES = [
  { name: 'light', env: {}, titleStrip: '#3A5FB0', toolbar: '#FFFFFF', desk: '#F5EFE6', menuBarDark: false },
  { name: 'dark', env: { GTK_THEME: 'Adwaita:dark' }, titleStrip: '#243B6E', toolbar: '#2A2420', desk: '#1E1A17', menuBarDark: true },
];

// "#RRGGBB" of one pixel of the window, read at 8 bits per channel.
async function pixel(wid, { x, y }) {
  const text = await session.x('import', ['-window', wid, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']);
  return /#[0-9A-F]{6}\b/i.exec(text)?.[0].toUpperCase();
}

const luminance = (hex) => {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};

for (const scheme of SCHEMES) {
  test(`the ${scheme.name} desktop style: the chrome follows it, the page stays white`, async () => {
    const { work, file } = copyFixture(session, 'normal.docx');
    const { app, wid } = await launchEditor(session, file, { cwd: work, env: { ...LAUNCH_ENV, ...scheme.env } });
    afterCurrentTest(app);
    await waitForColorScheme(app, new RegExp(scheme.name));
    const colours = {};
    for (const [place, at] of Object.entries({ ...PLACES, page: FIRST_PAGE_MARGIN })) colours[place] = await pixel(wid, at);
    if (process.env.DESKTOP_SCREENSHOT_DIR) {
      await session.x('import', ['-window', wid, join(process.env.DESKTOP_SCREENSHOT_DIR, `editor-${scheme.name}.png`)]);
    }
    const seen = JSON.stringify(colours);
    assert.equal(colours.page, '#FFFFFF', seen);
    assert.equal(colours.titleStrip, scheme.titleStrip, seen);
    assert.equal(colours.toolbar, scheme.toolbar, seen);
    assert.equal(colours.desk, scheme.desk, seen);
    assert.equal(luminance(colours.menuBar) < 100, scheme.menuBarDark, seen);
    app.kill('SIGKILL');
  });
}
