// Find and replace, the status bar and the zoom keys in the real editor under Xvfb, driven by
// keys alone, on a long document (long.docx: 480 paragraphs "Paragraph N of a long document. "
// followed by six times "Its words fill the line and the page ", 29 pages here). What the page
// shows is read from its console lines (lumipen-find, lumipen-replace-all, lumipen-status,
// lumipen-zoom), which the shell writes to its output.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/xapp.mjs';
import { PATIENCE, copyFixture, launchEditor, useXSession } from './support/editor-under-x.mjs';

// The long document takes minutes to load and lay out on a busy 2-core machine.
const LONG_PATIENCE = { timeout: 600_000 };

const PARAGRAPHS = 480;
const LINES_PER_PARAGRAPH = 6;

let session;
useXSession((started) => { session = started; });

// The console lines of one kind the page has written so far, as objects.
function lines(app, kind) {
  return [...app.output().matchAll(new RegExp(`lumipen-${kind} (\\{.*\\})`, 'g'))].map((m) => JSON.parse(m[1]));
}

// Waits for a line of that kind, written after the first `after` of them, that satisfies test.
function waitForLine(app, kind, test, { after = 0, what, patience = PATIENCE } = {}) {
  // A failure names the last line of the kind.
  const found = () => {
    const all = lines(app, kind);
    const line = all.slice(after).find(test);
    if (!line) throw new Error(`the last line is ${JSON.stringify(all.at(-1) ?? null)}`);
    return line;
  };
  return waitFor(found, { ...patience, what: what ?? `a lumipen-${kind} line` });
}

test('Ctrl+F finds a word in the long document and scrolls to it; Replace All changes every match and one Ctrl+Z restores them', async () => {
  const { work, file } = copyFixture(session, 'long.docx');
  const { app, wid } = await launchEditor(session, file, { cwd: work, env: { WEBSHELL_CONSOLE_TO_STDOUT: '1' } });
  const press = (...keys) => session.key(wid, ...keys);

  // The status bar: the first page in view, every page laid out, the words of the document.
  const first = await waitForLine(app, 'status', (s) => s.pages > 20 && s.page === 1 && s.words > 0, { what: 'the status of the laid-out document', patience: LONG_PATIENCE });
  const words = first.words;
  assert.equal(words, PARAGRAPHS * (6 + LINES_PER_PARAGRAPH * 8));

  await press('ctrl+f');
  await session.type(wid, 'Paragraph 400 of');
  await waitForLine(app, 'find', (f) => f.count === 1 && f.index === 0, { what: 'the one match' });
  // The view scrolled to the match, far down the document: its page is in view.
  const shown = await waitForLine(app, 'status', (s) => s.page > first.pages * 0.75, { what: 'the page of the match in view' });
  assert.ok(shown.page < first.pages, `page ${shown.page} of ${first.pages}`);
  await press('Escape');

  // Replace every "line" (more matches than the engine's own search session holds) with two words.
  await press('ctrl+h');
  await press('ctrl+a');
  await session.type(wid, 'line');
  const findsBefore = lines(app, 'find').length;
  await waitForLine(app, 'find', (f) => f.count === PARAGRAPHS * LINES_PER_PARAGRAPH, { after: findsBefore - 1, what: 'every "line"', patience: LONG_PATIENCE });
  // Find, Previous, Next, Match case, Whole words, Close, then the replacement.
  await press('Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab');
  await session.type(wid, 'two words');
  await press('Tab', 'Tab', 'Return');
  const replaced = await waitForLine(app, 'replace-all', () => true, { patience: LONG_PATIENCE });
  assert.deepEqual(replaced, { replaced: PARAGRAPHS * LINES_PER_PARAGRAPH });
  const statusBefore = lines(app, 'status').length;
  await waitForLine(app, 'status', (s) => s.words === words + PARAGRAPHS * LINES_PER_PARAGRAPH, { after: statusBefore - 1, what: 'the words after Replace All', patience: LONG_PATIENCE });

  await press('Escape');
  const statusAfterReplace = lines(app, 'status').length;
  await press('ctrl+z');
  await waitForLine(app, 'status', (s) => s.words === words, { after: statusAfterReplace, what: 'the words after one undo', patience: LONG_PATIENCE });

  app.kill('SIGKILL');
  await app.exited;
});

test('Ctrl+plus, Ctrl+minus and Ctrl+0 change the engine zoom, the toolbar shows it, and the next start keeps it', async () => {
  const { work, file } = copyFixture(session, 'three-pages.docx');
  const env = { WEBSHELL_CONSOLE_TO_STDOUT: '1' };
  let { app, wid } = await launchEditor(session, file, { cwd: work, env });
  await waitForLine(app, 'status', (s) => s.pages === 3);
  const steps = [
    ['ctrl+plus', 125],
    ['ctrl+equal', 150],
    ['ctrl+minus', 125],
    ['ctrl+0', 100],
    ['ctrl+minus', 90],
  ];
  for (const [key, zoom] of steps) {
    const before = lines(app, 'zoom').length;
    await session.key(wid, key);
    const line = await waitForLine(app, 'zoom', () => true, { after: before, what: `the zoom after ${key}` });
    assert.deepEqual(line, { zoom, shown: `${zoom}%` }, key);
  }

  app.kill('SIGTERM');
  assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
  ({ app, wid } = await launchEditor(session, file, { cwd: work, env }));
  const restored = await waitForLine(app, 'zoom', () => true, { what: 'the remembered zoom' });
  assert.deepEqual(restored, { zoom: 90, shown: '90%' });
  app.kill('SIGKILL');
  await app.exited;
});
