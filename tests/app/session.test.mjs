// The document session in the real editor under Xvfb: the save question asked by an exit
// request can be dismissed (the editor keeps running with the document unsaved), and a long
// document opened from the command line is named in the title from the start of its load.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { waitFor } from '../harness/xapp.mjs';
import { EXE, PATIENCE, copyFixture, openInEditor, titleOf, typeAtLineEnd, useXSession } from './support/editor-under-x.mjs';

let session;
useXSession((started) => { session = started; });

const visibleWindows = () => session.visibleWindows();
const waitForNewWindow = (title, known) => session.waitForNewWindow(title, known, PATIENCE);

test('SIGTERM with unsaved edits asks; Escape keeps the editor running with the document unsaved; SIGTERM and No end it with 0', async () => {
  const { app, wid, file } = await openInEditor(session, 'normal.docx');
  const original = readFileSync(file);

  await typeAtLineEnd(session, wid, ' Keptword');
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
  const box = await session.windowSize(second);
  await session.click(second, Math.round(box.width * 0.25), box.height - 20);
  assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
  assert.ok(readFileSync(file).equals(original), 'the document was written although the user said No');
});

test('a long document opened from the command line is named in the title while it loads, never Untitled or unsaved', async () => {
  const known = await visibleWindows();
  const { work, file } = copyFixture(session, 'long.docx');
  const app = session.launch(EXE, [file], { cwd: work, env: { GTK_USE_PORTAL: '0' } });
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
