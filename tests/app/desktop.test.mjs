// The real editor under Xvfb as a desktop program: names typed in the save panel, printing at the
// document's own paper size, and the Edit menu acting on the document. Driven through X with
// keys and clicks; files on disk in a throw-away folder. One launch per scenario.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { XSession, waitFor } from '../harness/xapp.mjs';
import { readZipEntries } from '../page/support/zip.mjs';

const EXE = process.env.LUMIPEN_EXE;
const FIXTURES = new URL('../fixtures/', import.meta.url).pathname;
// Generous: the engine loads in the web process of a busy 2-core machine.
const PATIENCE = { timeout: 120_000 };
// A point on the first line of the first page (window-relative; the window is 1450 x 1100).
const FIRST_PAGE_TEXT = { x: 700, y: 217 };

let session;
let scenario = 0;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const press = (wid, ...keys) => session.key(wid, ...keys);

async function visibleWindows() {
  try {
    return (await session.x('xdotool', ['search', '--onlyvisible', '--name', ''])).split('\n').filter(Boolean);
  } catch (_) {
    return [];  // nothing visible
  }
}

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

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const titleOf = (name, { dirty = false } = {}) => new RegExp(`^${dirty ? '\u2022 ' : ''}${escape(name)} \u2014 Lumipen$`);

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
    return { app, wid, work, file };
  } catch (error) {
    throw new Error(`${error.message}\n--- application output ---\n${app.output()}`);
  }
}

function documentText(file) {
  const xml = readZipEntries(readFileSync(file)).get('word/document.xml')?.toString('utf8') ?? '';
  return [...xml.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1]).join('');
}

// Save As (Ctrl+Shift+S), a path typed into the panel's name field, Return.
async function saveAsTyped(wid, typed) {
  const known = await visibleWindows();
  await press(wid, 'ctrl+shift+s');
  const panel = await waitForNewWindow(/^Save$/, known);
  await press(panel, 'ctrl+a');
  await session.type(panel, typed);
  await press(panel, 'Return');
  return panel;
}

before(async () => {
  assert.ok(EXE, 'LUMIPEN_EXE must name the lumipen executable');
  session = await XSession.start({ bus: true });
});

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
