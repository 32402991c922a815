// What the end-to-end tests of the real editor share: one X session per test file, a launch of
// the editor on a copy of a fixture that waits until its first page is painted, places in the
// window, and window titles.
//
// Places are window-relative in the 1450 x 1100 editor window, measured on a screenshot.
import { before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { XSession, waitFor } from '../../harness/xapp.mjs';

export const EXE = process.env.LUMIPEN_EXE;
export const FIXTURES = new URL('../../fixtures/', import.meta.url).pathname;
// Generous: the engine loads in the web process of a busy 2-core machine.
export const PATIENCE = { timeout: 120_000 };
// A point on the first page's body text.
export const FIRST_PAGE_TEXT = { x: 700, y: 217 };
// In the first page's left margin: white once the page is painted, the beige background before
// (the title names the document from the start of its load, so it does not mark the load's end).
export const FIRST_PAGE_MARGIN = { x: 340, y: 150 };

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The editor's title for a document: "name — Lumipen", "• name — Lumipen" while unsaved.
export const titleOf = (name, { dirty = false } = {}) =>
  new RegExp(`^${dirty ? '\u2022 ' : ''}${escape(name)} \u2014 Lumipen$`);

// Starts one X session for the file's tests and hands it to `started`; kills what a failed test
// left running; stops the session at the end (echoing the applications' output with XAPP_ECHO).
export function useXSession(started, { bus = true } = {}) {
  let session = null;
  before(async () => {
    assert.ok(EXE, 'LUMIPEN_EXE must name the lumipen executable');
    session = await XSession.start({ bus });
    started(session);
  });
  afterEach(() => killLeftovers(session));
  after(async () => {
    if (process.env.XAPP_ECHO) for (const app of session?.apps ?? []) process.stderr.write(app.output());
    await session?.stop();
  });
}

// A scenario that failed half-way must not leave its window to the next one.
export async function killLeftovers(session) {
  for (const app of session?.apps ?? []) {
    if (app.running) {
      app.kill('SIGKILL');
      await app.exited;
    }
  }
}

let scenario = 0;

// A new, empty folder for one scenario.
export function scenarioFolder(session) {
  const work = join(session.dir, `scenario-${++scenario}`);
  mkdirSync(work);
  return work;
}

// A copy of the fixture in a folder of its own: { work, file }.
export function copyFixture(session, fixture) {
  const work = scenarioFolder(session);
  const file = join(work, fixture);
  copyFileSync(join(FIXTURES, fixture), file);
  return { work, file };
}

// Launches the editor on `file` and waits for its window, the file's name in the title and the
// first page painted: { app, wid }. A failure carries the application's output.
export async function launchEditor(session, file, { cwd, env = {} } = {}) {
  const known = await session.visibleWindows();
  const app = session.launch(EXE, [file], { cwd, env: { GTK_USE_PORTAL: '0', ...env } });
  try {
    const wid = await session.waitForNewWindow(/Lumipen$/, known, PATIENCE);
    await session.waitForTitle(wid, titleOf(basename(file)), PATIENCE);
    await waitForFirstPage(session, wid);
    return { app, wid };
  } catch (error) {
    throw new Error(`${error.message}\n--- application output ---\n${app.output()}`);
  }
}

export async function waitForFirstPage(session, wid) {
  await waitFor(async () => (await session.pixel(wid, FIRST_PAGE_MARGIN)) === '#FFFFFF', { ...PATIENCE, what: 'the first page' });
}

// A copy of the fixture, opened by a launch of the editor in the copy's folder.
export async function openInEditor(session, fixture, options = {}) {
  const { work, file } = copyFixture(session, fixture);
  const { app, wid } = await launchEditor(session, file, { cwd: work, ...options });
  return { app, wid, work, file };
}

// Puts the caret at the end of a line of the first page and types there.
export async function typeAtLineEnd(session, wid, text) {
  await session.click(wid, FIRST_PAGE_TEXT.x, FIRST_PAGE_TEXT.y);
  await session.key(wid, 'End');
  await session.type(wid, text);
}
