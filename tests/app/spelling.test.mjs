// Spelling in the real editor under Xvfb: the shell's Enchant service with the system's en_US
// dictionary, the user's personal word list in the session's private config folder
// ($XDG_CONFIG_HOME/enchant), driven through X with keys and clicks. The page's console lines
// (WEBSHELL_CONSOLE_TO_STDOUT) say what is squiggled on the painted pages after each check and
// which items the context menu shows; the tests wait on them.
//
// spelling.docx: a paragraph of American English, one of French (no dictionary on these
// machines) and one more of English, every English word spelt right.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/xapp.mjs';
import { readZipEntries } from '../page/support/zip.mjs';
import { FIRST_PAGE_TEXT, PATIENCE, launchEditor, openInEditor, titleOf, useXSession } from './support/editor-under-x.mjs';

const LAUNCH_ENV = { WEBSHELL_CONSOLE_TO_STDOUT: '1' };
// The first word of the first line of the page (window-relative, measured on a screenshot).
const FIRST_WORD = { x: 432, y: 201 };
// Menus of the menu bar in order, and where Check Spelling is in View (separators skipped).
const MENU_BAR = ['File', 'Edit', 'View', 'Window', 'Help'];
const CHECK_SPELLING = { menu: 'View', index: 4 }; // after Zoom In, Zoom Out, Actual Size, Full Screen

let session;
useXSession((started) => { session = started; });

const lines = (app, pattern) => [...app.output().matchAll(pattern)].map((match) => match[1]);
const squiggleLines = (app) => lines(app, /\[spelling\] squiggles: (.*)/g);
const menuLines = (app) => lines(app, /\[spelling\] menu: (.*)/g);

// Waits for a squiggles line after the first `seen` ones that `wanted` accepts; answers the
// words of that line and the number of lines so far.
async function waitForSquiggles(app, seen, wanted, what) {
  return waitFor(() => {
    const all = squiggleLines(app);
    for (let i = seen; i < all.length; i++) {
      const words = all[i] === 'none' ? [] : all[i].split(', ');
      if (wanted(words)) return { words, seen: i + 1 };
    }
    return null;
  }, { ...PATIENCE, what: `${what}\n--- output ---\n${app.output()}` });
}

async function openChecked() {
  const opened = await openInEditor(session, 'spelling.docx', { env: LAUNCH_ENV });
  // The first check of the document: nothing squiggled, the French paragraph left out.
  await waitFor(() => /\[spelling\] checked /.test(opened.app.output()), { ...PATIENCE, what: 'the first check' });
  const first = await waitForSquiggles(opened.app, 0, (words) => words.length === 0, 'the checked document');
  return { ...opened, seen: first.seen };
}

// Types `text` at the start of the document.
async function typeAtStart(wid, text) {
  await session.click(wid, FIRST_PAGE_TEXT.x, FIRST_PAGE_TEXT.y);
  await session.key(wid, 'ctrl+Home');
  await session.type(wid, text);
}

// Opens the engine's context menu on the first word and waits until it lists its spelling items.
async function contextMenuOnFirstWord(app, wid) {
  const before = menuLines(app).length;
  await session.click(wid, FIRST_WORD.x, FIRST_WORD.y, 3);
  return waitFor(() => menuLines(app)[before]?.split(' | '), { ...PATIENCE, what: 'the spelling items of the context menu' });
}

async function chooseMenuBarItem(wid, { menu, index }) {
  await session.key(wid, 'F10');
  await waitFor(async () => (await session.openMenus()).length > 0, { what: 'the menu open' });
  const keys = [...Array(MENU_BAR.indexOf(menu)).fill('Right'), ...Array(index + 1).fill('Down'), 'Return'];
  await session.x('xdotool', ['key', '--delay', '50', ...keys]);
  await waitFor(async () => (await session.openMenus()).length === 0, { what: 'the menu closed' });
}

function documentXml(file) {
  return readZipEntries(readFileSync(file)).get('word/document.xml').toString('utf8');
}

async function saveAndQuit(app, wid) {
  await session.key(wid, 'ctrl+s');
  await session.waitForTitle(wid, titleOf('spelling.docx'), PATIENCE);
  app.kill('SIGTERM');
  assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
}

test('a misspelt word typed is squiggled and its first suggestion replaces it from the context menu; the French paragraph is not checked and says so once', async () => {
  const { app, wid, file, seen } = await openChecked();

  await typeAtStart(wid, 'Recieved ');
  const typed = await waitForSquiggles(app, seen, (words) => words.includes('Recieved'), 'the typed word squiggled');
  assert.deepEqual(typed.words, ['Recieved']);

  const items = await contextMenuOnFirstWord(app, wid);
  assert.equal(items[0], 'Received');
  assert.deepEqual(items.slice(-2), ['Ignore', 'Add to Dictionary']);
  await session.key(wid, 'Return');
  await waitForSquiggles(app, typed.seen, (words) => words.length === 0, 'the replaced word checked');

  // The document has the suggestion in place of the word, and nothing else changed.
  await saveAndQuit(app, wid);
  assert.match(documentXml(file), />Received The harbor office counted ships in March\.</);
  // Met at the first check, said once, however often the document was checked since.
  assert.equal(lines(app, /\[spelling\] (no dictionary for .*)/g).join('\n'), 'no dictionary for fr-FR');
});

test('Add to Dictionary takes the squiggle away and the word stays known after a restart', async () => {
  const { app, wid, file, seen } = await openChecked();

  await typeAtStart(wid, 'Quokkaword recieved ');
  const typed = await waitForSquiggles(app, seen, (words) => words.includes('Quokkaword') && words.includes('recieved'), 'both words squiggled');

  const items = await contextMenuOnFirstWord(app, wid);
  const add = items.indexOf('Add to Dictionary');
  assert.ok(add > 0, items.join(' | '));
  await session.x('xdotool', ['key', '--delay', '50', ...Array(add).fill('Down'), 'Return']);
  const added = await waitForSquiggles(app, typed.seen, (words) => !words.includes('Quokkaword'), 'the added word unsquiggled');
  assert.deepEqual(added.words, ['recieved']);
  // Enchant's personal word list of the language, in the user's config folder.
  await waitFor(() => {
    try {
      return readFileSync(join(session.env.XDG_CONFIG_HOME, 'enchant', 'en_US.dic'), 'utf8').split('\n').includes('Quokkaword');
    } catch {
      return false;
    }
  }, { ...PATIENCE, what: 'the word in the personal word list' });
  await saveAndQuit(app, wid);

  // A new run on the saved document: the misspelt word is squiggled, the added one is not.
  const { app: again } = await launchEditor(session, file, { env: LAUNCH_ENV });
  const rechecked = await waitForSquiggles(again, 0, (words) => words.length > 0, 'the reopened document checked');
  assert.deepEqual(rechecked.words, ['recieved']);
  assert.ok(!again.output().includes('Quokkaword'), again.output());
  again.kill('SIGTERM');
  assert.deepEqual(await again.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
});

test('View > Check Spelling turns checking off, which is remembered at the next start, and on again', async () => {
  const { app, wid, file, seen } = await openChecked();
  await typeAtStart(wid, 'Wrongg ');
  await waitForSquiggles(app, seen, (words) => words.includes('Wrongg'), 'the typed word squiggled');

  const before = squiggleLines(app).length;
  await chooseMenuBarItem(wid, CHECK_SPELLING);
  await waitFor(() => /\[spelling\] off/.test(app.output()), { ...PATIENCE, what: 'spelling off' });
  await waitForSquiggles(app, before, (words) => words.length === 0, 'the squiggles gone');
  await saveAndQuit(app, wid);

  const { app: again, wid: window } = await launchEditor(session, file, { env: LAUNCH_ENV });
  assert.deepEqual(lines(again, /\[spelling\] (on|off)$/gm), ['off']);
  await chooseMenuBarItem(window, CHECK_SPELLING);
  await waitFor(() => /\[spelling\] on$/m.test(again.output()), { ...PATIENCE, what: 'spelling on' });
  const checked = await waitForSquiggles(again, 0, (words) => words.length > 0, 'the document checked');
  assert.deepEqual(checked.words, ['Wrongg']);
  again.kill('SIGTERM');
  assert.deepEqual(await again.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
});
