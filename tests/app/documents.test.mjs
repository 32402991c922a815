// The real editor under Xvfb with packages the engine misreads as they are (an empty final
// section, the WordprocessingML namespace under another prefix, the main part under another
// name): each opens with its text, an edit is saved in place with Ctrl+S (no save dialog: the
// document is not held for lossy), and the saved file opens again, takes another edit and saves
// in place again with all of its text. Files on disk in a throw-away folder.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { XSession, waitFor } from '../harness/xapp.mjs';
import { readZipEntries } from '../page/support/zip.mjs';

const EXE = process.env.LUMIPEN_EXE;
const FIXTURES = new URL('../fixtures/', import.meta.url).pathname;
// Generous: the engine loads in the web process of a busy 2-core machine.
const PATIENCE = { timeout: 120_000 };
// A point on the first page's body text (window-relative, as in editor.test.mjs).
const FIRST_PAGE_TEXT = { x: 700, y: 217 };

let session;
let scenario = 0;

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const titleOf = (name, { dirty = false } = {}) => new RegExp(`^${dirty ? '\u2022 ' : ''}${escape(name)} \u2014 Lumipen$`);

async function visibleWindows() {
  try {
    return (await session.x('xdotool', ['search', '--onlyvisible', '--name', ''])).split('\n').filter(Boolean);
  } catch (_) {
    return [];
  }
}

// In the first page's left margin: white once the page is painted, the beige background before.
const FIRST_PAGE_MARGIN = { x: 340, y: 150 };

// The colour of one pixel of a window, as "#RRGGBB".
async function pixel(wid, { x, y }) {
  const text = await session.x('import', ['-window', wid, '-crop', `1x1+${x}+${y}`, 'txt:-']);
  return /#[0-9A-F]{6}/i.exec(text)?.[0].toUpperCase();
}

async function launchOn(file, cwd) {
  const known = await visibleWindows();
  const app = session.launch(EXE, [file], { cwd, env: { GTK_USE_PORTAL: '0' } });
  try {
    const wid = await waitFor(async () => {
      for (const w of await visibleWindows()) {
        if (!known.includes(w) && /Lumipen$/.test(await session.windowTitle(w).catch(() => ''))) return w;
      }
      return null;
    }, { ...PATIENCE, what: 'the editor window' });
    await session.waitForTitle(wid, titleOf(file.split('/').pop()), PATIENCE);
    // The title names the file from the start of its load: wait for the first page itself.
    await waitFor(async () => (await pixel(wid, FIRST_PAGE_MARGIN)) === '#FFFFFF', { ...PATIENCE, what: 'the first page' });
    return { app, wid };
  } catch (error) {
    throw new Error(`${error.message}\n--- application output ---\n${app.output()}`);
  }
}

// The text of a saved package's body, from whichever part _rels/.rels names.
function bodyText(file) {
  const entries = readZipEntries(readFileSync(file));
  const rels = entries.get('_rels/.rels').toString('utf8');
  const main = /Target="\/?([^"]*)"[^>]*Type="[^"]*officeDocument"|Type="[^"]*officeDocument"[^>]*Target="\/?([^"]*)"/.exec(rels);
  const xml = entries.get(main[1] || main[2]).toString('utf8');
  return [...xml.matchAll(/<(?:\w+:)?t(?:\s[^>]*)?>([^<]*)<\/(?:\w+:)?t>/g)].map((m) => m[1]).join(' ').replace(/\s+/g, ' ');
}

// Edits the open document and saves it with Ctrl+S; answers once the file on disk changed and
// the title shows it saved (a save dialog instead would leave the title marked unsaved).
async function editAndSave(wid, file, word) {
  await session.click(wid, FIRST_PAGE_TEXT.x, FIRST_PAGE_TEXT.y);
  await session.key(wid, 'End');
  await session.type(wid, word);
  const name = file.split('/').pop();
  await session.waitForTitle(wid, titleOf(name, { dirty: true }), PATIENCE);
  const before = statSync(file).mtimeMs;
  await session.key(wid, 'ctrl+s');
  await session.waitForTitle(wid, titleOf(name), PATIENCE);
  await waitFor(() => statSync(file).mtimeMs !== before, { ...PATIENCE, what: 'the file to be written' });
}

async function quit(app) {
  app.kill('SIGTERM');
  const { code } = await app.waitForExit(30_000);
  assert.equal(code, 0, app.output());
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

const CASES = [
  ['empty-sectpr.docx', ['First paragraph of a document whose section has no properties.', 'Second paragraph, still there after saving.']],
  ['prefix-ns.docx', ['Quarterly report', 'The harbour office counted forty-two ships in March.', 'Revenue rose by seven percent; costs stayed flat.']],
  ['renamed-main.docx', ['Quarterly report', 'The harbour office counted forty-two ships in March.', 'Revenue rose by seven percent; costs stayed flat.']],
];

for (const [fixture, paragraphs] of CASES) {
  test(`${fixture} opens with its text, saves in place, and the saved file opens and saves again`, async () => {
    const work = join(session.dir, `documents-${++scenario}`);
    mkdirSync(work);
    const file = join(work, fixture);
    copyFileSync(join(FIXTURES, fixture), file);

    const first = await launchOn(file, work);
    await editAndSave(first.wid, file, ' Quokkaword');
    await quit(first.app);
    const saved = bodyText(file);
    for (const p of paragraphs) assert.ok(saved.replace(/\s/g, '').includes(p.replace(/\s/g, '')), `${p} in ${saved}`);
    assert.match(saved, /Quokkaword/);

    const second = await launchOn(file, work);
    await editAndSave(second.wid, file, ' Wombatword');
    await quit(second.app);
    const again = bodyText(file);
    for (const p of paragraphs) assert.ok(again.replace(/\s/g, '').includes(p.replace(/\s/g, '')), `${p} in ${again}`);
    assert.match(again, /Quokkaword/);
    assert.match(again, /Wombatword/);
  });
}
