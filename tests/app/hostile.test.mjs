// Crafted documents in the real editor under Xvfb (tests/fixtures/make-hostile.py): each opens,
// or is refused with a message, and none runs script, navigates the page or reaches the bridge.
// Every script in them logs "HOSTILE-RAN" (the page's console is on the application's standard
// output), sets the page title to it, and asks the bridge to write MARKER_FILE.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';
import { waitFor } from '../harness/xapp.mjs';
import { EXE, FIXTURES, FIRST_PAGE_TEXT, PATIENCE, scenarioFolder, titleOf, useXSession } from './support/editor-under-x.mjs';

const LAUNCH_ENV = { GTK_USE_PORTAL: '0', WEBSHELL_CONSOLE_TO_STDOUT: '1' };
const MARKER_FILE = '/tmp/lumipen-hostile-ran';
const HOSTILE = [
  'hostile-links.docx',
  'hostile-altchunk.docx',
  'hostile-pictures.docx',
  'hostile-vml.docx',
  'hostile-fields.docx',
  'hostile-outside.docx',
  'hostile-names.docx',
];
// A file name that is markup, for the title strip, the window title and the recent list.
const MARKUP_NAME = `<img src=x onerror=console.log('HOSTILE-RAN')>.docx`;
// The page's line at the end of each open: its step times, or its failure.
const OPEN_ENDED = /lumipen-timing \{"flow":"open"|(initial open|open from OS) failed/g;
// Places on the first page: its lines of links, pictures and shapes.
const CLICKS = [0, 30, 60, 90, 120, 160, 200].map((dy) => ({ x: FIRST_PAGE_TEXT.x, y: FIRST_PAGE_TEXT.y + dy }));

let session;
useXSession((started) => {
  session = started;
});

test('crafted documents open with no script run, no navigation and no bridge call from their content', async () => {
  rmSync(MARKER_FILE, { force: true });
  const work = scenarioFolder(session);
  const files = HOSTILE.map((name) => {
    copyFileSync(join(FIXTURES, name), join(work, name));
    return join(work, name);
  });
  copyFileSync(join(FIXTURES, 'hostile-names.docx'), join(work, MARKUP_NAME));
  files.push(join(work, MARKUP_NAME));
  // Opened last: its open ending shows the page is still the editor's and has handled every
  // click made before it.
  copyFileSync(join(FIXTURES, 'normal.docx'), join(work, 'normal.docx'));
  files.push(join(work, 'normal.docx'));

  const known = await session.visibleWindows();
  const app = session.launch(EXE, [files[0]], { cwd: work, env: LAUNCH_ENV });
  const wid = await session.waitForNewWindow(/Lumipen$/, known, PATIENCE);
  const openEnds = () => (app.output().match(OPEN_ENDED) ?? []).length;
  try {
    for (const [index, file] of files.entries()) {
      // Later documents are handed to the running editor, as from the file manager.
      if (index > 0) {
        const handoff = session.launch(EXE, [file], { cwd: work, env: LAUNCH_ENV });
        assert.deepEqual(await handoff.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
      }
      await waitFor(() => openEnds() > index, { ...PATIENCE, what: `the open of ${basename(file)} to end` });
      await session.waitForTitle(wid, titleOf(basename(file)), PATIENCE);
      for (const place of CLICKS) await session.click(wid, place.x, place.y);
    }
  } catch (error) {
    throw new Error(`${error.message}\n--- application output ---\n${app.output()}`);
  }

  const output = app.output();
  assert.doesNotMatch(output, /HOSTILE-RAN/, 'a document ran script');
  assert.equal(existsSync(MARKER_FILE), false, 'a document reached the bridge');
  assert.match(await session.windowTitle(wid), titleOf('normal.docx'));
  assert.doesNotMatch(output, /(initial open|open from OS) failed/, 'a crafted document failed to open');
  app.kill('SIGTERM');
  assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
});
