// The document session in the real editor under Xvfb: the save question asked by an exit
// request can be dismissed (the editor keeps running with the document unsaved), and a long
// document opened from the command line is named in the title from the start of its load.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { XSession, waitFor } from '../harness/xapp.mjs';

const EXE = process.env.LUMIPEN_EXE;
const FIXTURES = new URL('../fixtures/', import.meta.url).pathname;
// Generous: the engine loads in the web process of a busy 2-core machine.
const PATIENCE = { timeout: 120_000 };
const FIRST_PAGE_TEXT = { x: 700, y: 217 };
// In the first page's left margin: white once the page is painted, the beige background before.
const FIRST_PAGE_MARGIN = { x: 340, y: 150 };

let session;
let scenario = 0;

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const titleOf = (name, { dirty = false } = {}) => new RegExp(`^${dirty ? '\u2022 ' : ''}${escape(name)} \u2014 Lumipen$`);

// The colour of one pixel of a window, as "#RRGGBB".
async function pixel(wid, { x, y }) {
  const text = await session.x('import', ['-window', wid, '-crop', `1x1+${x}+${y}`, 'txt:-']);
  return /#[0-9A-F]{6}/i.exec(text)?.[0].toUpperCase();
}

async function visibleWindows() {
  try {
    return (await session.x('xdotool', ['search', '--onlyvisible', '--name', ''])).split('\n').filter(Boolean);
  } catch (_) {
    return []; // nothing visible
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

// A copy of the fixture in a folder of its own, and the editor launched on it.
function launchOn(fixture) {
  const work = join(session.dir, `scenario-${++scenario}`);
  mkdirSync(work);
  const file = join(work, fixture);
  copyFileSync(join(FIXTURES, fixture), file);
  const app = session.launch(EXE, [file], { cwd: work, env: { GTK_USE_PORTAL: '0' } });
  return { app, file };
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

test('SIGTERM with unsaved edits asks; Escape keeps the editor running with the document unsaved; SIGTERM and No end it with 0', async () => {
  const known = await visibleWindows();
  const { app, file } = launchOn('normal.docx');
  const wid = await waitForNewWindow(/Lumipen$/, known);
  await session.waitForTitle(wid, titleOf('normal.docx'), PATIENCE);
  await waitFor(async () => (await pixel(wid, FIRST_PAGE_MARGIN)) === '#FFFFFF', { ...PATIENCE, what: 'the first page' });
  const original = readFileSync(file);

  await session.click(wid, FIRST_PAGE_TEXT.x, FIRST_PAGE_TEXT.y);
  await session.key(wid, 'End');
  await session.type(wid, ' Keptword');
  await session.waitForTitle(wid, titleOf('normal.docx', { dirty: true }), PATIENCE);

  const beforeQuestion = await visibleWindows();
  app.kill('SIGTERM');
  const question = await waitForNewWindow(/^Lumipen$/, beforeQuestion);
  await session.key(question, 'Escape');
  await waitFor(async () => !(await visibleWindows()).includes(question), { ...PATIENCE, what: 'the question to close' });
  // The editor is still there, the document still marked unsaved, the file untouched.
  await session.waitForTitle(wid, titleOf('normal.docx', { dirty: true }), PATIENCE);
  assert.ok(app.running, 'the application ended although the question was dismissed');
  assert.ok(readFileSync(file).equals(original));

  const beforeSecond = await visibleWindows();
  app.kill('SIGTERM');
  const second = await waitForNewWindow(/^Lumipen$/, beforeSecond);
  // "No" is the left button, "Yes" the right one.
  const box = await session.x('xdotool', ['getwindowgeometry', '--shell', second]);
  const size = (key) => Number(new RegExp(`^${key}=(\\d+)`, 'm').exec(box)[1]);
  await session.click(second, Math.round(size('WIDTH') * 0.25), size('HEIGHT') - 20);
  assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
  assert.ok(readFileSync(file).equals(original), 'the document was written although the user said No');
});

test('a long document opened from the command line is named in the title while it loads, never Untitled or unsaved', async () => {
  const known = await visibleWindows();
  const { app } = launchOn('long.docx');
  const wid = await waitForNewWindow(/Lumipen$/, known);
  // Every title the window shows until the editor ends. The exit request, sent once the file's
  // name is up, waits for the load to finish, so the titles seen cover the whole load.
  const seen = new Set();
  const final = titleOf('long.docx');
  const look = async () => {
    try {
      seen.add(await session.windowTitle(wid));
    } catch (_) {
      // the window is gone
    }
  };
  await waitFor(async () => {
    await look();
    return [...seen].some((title) => final.test(title));
  }, { ...PATIENCE, interval: 20, what: 'the title long.docx — Lumipen' });
  app.kill('SIGTERM');
  while (app.running) await look();
  assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
  for (const title of seen) {
    assert.ok(title === 'Lumipen' || final.test(title), `title seen while loading: ${title}`);
  }
});
