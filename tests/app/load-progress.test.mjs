// A long load in the real editor under Xvfb: a large report (made by bench/documents/make-huge.py,
// a package large enough that its progress shows at once and that the engine takes many seconds
// over) shows its progress, Escape gives the load up and the start screen returns, and the next
// document opens in the same running editor.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/xapp.mjs';
import {
  useXSession, scenarioFolder, copyFixture, titleOf, waitForFirstPage, PATIENCE, EXE,
} from './support/editor-under-x.mjs';

const MAKE_HUGE = new URL('../../bench/documents/make-huge.py', import.meta.url).pathname;

let session;
useXSession((started) => {
  session = started;
});

test('Escape during a long load returns to the start screen, and the next document opens', async () => {
  const work = scenarioFolder(session);
  const large = join(work, 'Annual Report.docx');
  execFileSync('/usr/bin/python3', [MAKE_HUGE, '--scale', '0.4', large]);
  assert.ok(statSync(large).size >= 512 * 1024, 'the package is large enough for its progress to show at once');

  const known = await session.visibleWindows();
  const app = session.launch(EXE, [large], { cwd: work, env: { GTK_USE_PORTAL: '0', WEBSHELL_CONSOLE_TO_STDOUT: '1' } });
  try {
    const wid = await session.waitForNewWindow(/Lumipen$/, known, PATIENCE);
    await session.waitForTitle(wid, titleOf('Annual Report.docx'), PATIENCE);
    await waitFor(() => app.output().includes('lumipen-load-progress shown'), { ...PATIENCE, what: 'the progress' });

    await session.key(wid, 'Escape');
    await waitFor(() => app.output().includes('lumipen-load-progress cancel'), { ...PATIENCE, what: 'the cancel' });
    await session.waitForTitle(wid, /^Lumipen$/, PATIENCE);
    assert.doesNotMatch(app.output(), /lumipen-timing \{"flow":"open"/, 'the given-up load did not finish');

    // The running editor opens the next document handed to it.
    const { file } = copyFixture(session, 'long.docx');
    const handover = session.launch(EXE, [file], { env: { GTK_USE_PORTAL: '0' } });
    await handover.waitForExit(PATIENCE.timeout);
    await session.waitForTitle(wid, titleOf('long.docx'), PATIENCE);
    await waitForFirstPage(session, wid);
    await waitFor(() => /lumipen-timing \{"flow":"open"/.test(app.output()), { ...PATIENCE, what: 'the open to finish' });
    assert.ok(app.running, 'the editor is still running');
  } catch (error) {
    throw new Error(`${error.message}\n--- application output ---\n${app.output().slice(-4000)}`);
  } finally {
    app.kill('SIGKILL');
    await app.exited;
  }
});
