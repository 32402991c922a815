// Crash recovery and quitting in the real editor under Xvfb: the application killed with edits
// in hand, its web process killed or stopped, and closing the main window without a session bus.
// Driven through X with keys and clicks; files and the recovery folder on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { XSession, waitFor } from '../harness/xapp.mjs';
import { readZipEntries } from '../page/support/zip.mjs';
import { EXE, PATIENCE, openInEditor as open, titleOf, typeAtLineEnd, useXSession } from './support/editor-under-x.mjs';

// The page's console on standard output: the page says there when it offers recovered documents.
const LAUNCH_ENV = { GTK_USE_PORTAL: '0', WEBSHELL_CONSOLE_TO_STDOUT: '1' };
const OFFERED = /recovered documents offered: [1-9]/g;

let session;
useXSession((started) => { session = started; });

// Waits until the page has offered recovered documents `times` times in all, then opens the
// first one: the start screen's first control is its Open button.
async function openFirstRecovered(app, wid, times = 1) {
  await waitFor(() => (app.output().match(OFFERED) ?? []).length >= times, { ...PATIENCE, what: 'the recovered documents list' });
  // Keys only: Tab from a page with nothing focused reaches its first control. A click to focus
  // the page first is no good while the page is busy (it loads the engine's script right after
  // the list is shown): WebKit can deliver the click after the keys that followed it, and the
  // click then takes the focus away from the control Tab reached.
  await session.key(wid, 'Tab', 'Return');
}

const visibleWindows = (target = session) => target.visibleWindows();
const waitForNewWindow = (title, known, target = session, options = PATIENCE) => target.waitForNewWindow(title, known, options);
const openInEditor = (fixture, target = session) => open(target, fixture, { env: LAUNCH_ENV });
const typeIntoDocument = (wid, text, target = session) => typeAtLineEnd(target, wid, text);

function recoveryFolder(target = session) {
  return join(target.home, '.local', 'state', 'lumipen', 'recovery');
}

// The recovery snapshots on disk: [{ id, record, text }] where text is word/document.xml.
function snapshotsOnDisk(target = session) {
  const folder = recoveryFolder(target);
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .filter((name) => name.endsWith('.json'))
    .map((name) => {
      const id = name.slice(0, -'.json'.length);
      const record = JSON.parse(readFileSync(join(folder, name), 'utf8'));
      const docx = readFileSync(join(folder, `${id}.docx`));
      return { id, record, text: readZipEntries(docx).get('word/document.xml')?.toString('utf8') ?? '' };
    });
}

// The web process of the application: a child process of it named WebKitWebProcess.
function webProcessOf(app) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const [, name, rest] = /^\d+ \((.*)\) (.*)$/s.exec(stat);
      const parent = Number(rest.split(' ')[1]);
      if (parent === app.pid && name.startsWith('WebKitWebProc')) return Number(entry);
    } catch (_) {
      // gone meanwhile
    }
  }
  return null;
}

// Edits, then waits until a snapshot holding them is on disk.
async function editAndWaitForSnapshot(wid, fixture, word, target = session) {
  await typeIntoDocument(wid, word, target);
  await target.waitForTitle(wid, titleOf(fixture, { dirty: true }), PATIENCE);
  return waitFor(() => snapshotsOnDisk(target).find((s) => s.text.includes(word.trim())),
    { ...PATIENCE, what: `a recovery snapshot holding ${word}` });
}

test('kill -9 with unsaved edits: the next launch offers them; Open shows them unsaved, Save proposes the original and asks before replacing it', async () => {
  const { app, wid, file } = await openInEditor('normal.docx');
  const original = readFileSync(file);
  const snapshot = await editAndWaitForSnapshot(wid, 'normal.docx', ' Rescueword');
  assert.equal(snapshot.record.path, file);
  assert.equal(snapshot.record.name, 'normal.docx');
  const folder = recoveryFolder();
  assert.equal(statSync(folder).mode & 0o777, 0o700);
  assert.equal(statSync(join(folder, `${snapshot.id}.docx`)).mode & 0o777, 0o600);

  app.kill('SIGKILL');
  await app.waitForExit(PATIENCE.timeout);

  // The next launch: the start screen's first control is the recovered document's Open.
  const known = await visibleWindows();
  const next = session.launch(EXE, [], { env: LAUNCH_ENV });
  const main = await waitForNewWindow(/^Lumipen$/, known);
  await openFirstRecovered(next, main);
  await session.waitForTitle(main, titleOf('normal.docx', { dirty: true }), PATIENCE);
  assert.ok(readFileSync(file).equals(original), 'the original was written while recovering');

  // Save proposes the original (name and folder); choosing it asks before replacing.
  const beforeSave = await visibleWindows();
  await session.key(main, 'ctrl+s');
  const panel = await waitForNewWindow(/^Save$/, beforeSave);
  await session.key(panel, 'Return');
  await waitFor(async () => (await visibleWindows()).find((w) => !beforeSave.includes(w) && w !== panel),
    { ...PATIENCE, what: 'the question before replacing the original' });
  assert.ok(readFileSync(file).equals(original), 'the original was replaced without asking');
  // Return to whatever has the focus (the name field's completion, then the question) until the
  // original is replaced.
  const before = statSync(file).mtimeMs;
  await waitFor(async () => {
    if (statSync(file).mtimeMs !== before) return true;
    await session.x('xdotool', ['key', 'Return']);
    return false;
  }, { ...PATIENCE, interval: 3000, what: 'the original to be replaced' });
  await session.waitForTitle(main, titleOf('normal.docx'), PATIENCE);
  const xml = readZipEntries(readFileSync(file)).get('word/document.xml').toString('utf8');
  assert.match(xml, /Rescueword/);
  // Saved: the snapshot is gone; the clean application ends on SIGTERM with 0.
  await waitFor(() => snapshotsOnDisk().length === 0, { ...PATIENCE, what: 'the snapshot to be removed' });
  next.kill('SIGTERM');
  assert.deepEqual(await next.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
});

test('kill -9 with a protected document: the recovered copy is protected again, Save proposes another name and refuses the original', async () => {
  // The engine drops a caption's SEQ number: the document opens protected, with a message.
  const { app, wid, work, file } = await openInEditor('seq-caption.docx');
  const original = readFileSync(file);
  const message = await waitForNewWindow(/^Lumipen$/, [wid]);
  await session.key(message, 'Return');
  await waitFor(async () => !(await visibleWindows()).includes(message), { ...PATIENCE, what: 'the message to close' });
  const snapshot = await editAndWaitForSnapshot(wid, 'seq-caption.docx', ' Guardword');
  // The record names the original by its identity.
  assert.equal(snapshot.record.protectedOriginal?.ino, String(statSync(file).ino));

  app.kill('SIGKILL');
  await app.waitForExit(PATIENCE.timeout);
  const known = await visibleWindows();
  const next = session.launch(EXE, [], { env: LAUNCH_ENV });
  const main = await waitForNewWindow(/^Lumipen$/, known);
  await openFirstRecovered(next, main);
  await session.waitForTitle(main, titleOf('seq-caption.docx', { dirty: true }), PATIENCE);

  // Choosing the original in the save panel: the panel (and GTK's own question before replacing
  // a file) agree, the page refuses with a message and writes nothing.
  let windows = await visibleWindows();
  await session.key(main, 'ctrl+s');
  const panel = await waitForNewWindow(/^Save$/, windows);
  await session.key(panel, 'ctrl+a');
  await session.type(panel, 'seq-caption.docx');
  const refusal = await waitFor(async () => {
    const now = (await visibleWindows()).filter((w) => !windows.includes(w));
    for (const w of now) if (/^Lumipen$/.test(await session.windowTitle(w))) return w;
    // Return to the panel (its name field's completion first) or to GTK's question before
    // replacing, whichever is up.
    const target = now.find((w) => w !== panel) ?? (now.includes(panel) ? panel : null);
    if (target) await session.key(target, 'Return');
    return false;
  }, { ...PATIENCE, interval: 3000, what: 'the refusal to save over the original' });
  assert.ok(readFileSync(file).equals(original), 'the original was written');
  await session.key(refusal, 'Return');
  await session.waitForTitle(main, titleOf('seq-caption.docx', { dirty: true }), PATIENCE);

  // Save again: the name proposed is another one beside the original; taking it saves there.
  windows = await visibleWindows();
  await session.key(main, 'ctrl+s');
  const second = await waitForNewWindow(/^Save$/, windows);
  const copy = join(work, 'seq-caption (edited).docx');
  await waitFor(async () => {
    if (existsSync(copy)) return true;
    if ((await visibleWindows()).includes(second)) await session.key(second, 'Return');
    return false;
  }, { ...PATIENCE, interval: 3000, what: 'the edited copy to be written' });
  await session.waitForTitle(main, titleOf('seq-caption (edited).docx'), PATIENCE);
  assert.match(readZipEntries(readFileSync(copy)).get('word/document.xml').toString('utf8'), /Guardword/);
  assert.ok(readFileSync(file).equals(original), 'the original was written');
  next.kill('SIGTERM');
  assert.deepEqual(await next.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
});

test('kill -9 of the web process while editing: the window stays and the page comes back with the recovered document', async () => {
  const { app, wid } = await openInEditor('normal.docx');
  await editAndWaitForSnapshot(wid, 'normal.docx', ' Crashword');
  const web = webProcessOf(app);
  assert.ok(web, 'no web process found');
  process.kill(web, 'SIGKILL');

  await session.waitForTitle(wid, /^Lumipen$/, PATIENCE);
  assert.ok(app.running);
  assert.ok(await session.isViewable(wid), 'the window went away');
  await waitFor(() => OFFERED.test(app.output()), { ...PATIENCE, what: 'the recovered documents list' });
  OFFERED.lastIndex = 0;
  assert.match(app.output(), /web process of window "main" ended/);
  // Open on the reloaded page shows it unsaved.
  await openFirstRecovered(app, wid);
  await session.waitForTitle(wid, titleOf('normal.docx', { dirty: true }), PATIENCE);
});

test('with the web process stopped, SIGTERM brings the native question within seconds; Quit ends with 0 and keeps the snapshot', async () => {
  const { app, wid } = await openInEditor('normal.docx');
  const snapshot = await editAndWaitForSnapshot(wid, 'normal.docx', ' Stoppedword');
  const web = webProcessOf(app);
  assert.ok(web, 'no web process found');
  process.kill(web, 'SIGSTOP');
  try {
    const known = await visibleWindows();
    const asked = Date.now();
    app.kill('SIGTERM');
    const question = await waitForNewWindow(/^Lumipen$/, known, session, { timeout: 30_000 });
    // 4 s in the shell; the rest is this busy machine. Not a speed check: an upper bound that
    // tells a question from none.
    assert.ok(Date.now() - asked < 30_000);
    assert.ok(app.running);
    await session.key(question, 'Return');  // "Quit" is the default button
    assert.deepEqual(await app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });
  } finally {
    try {
      process.kill(web, 'SIGKILL');
    } catch (_) {
      // already gone with the application
    }
  }
  assert.ok(snapshotsOnDisk().some((s) => s.id === snapshot.id), 'the snapshot was lost on the forced quit');
});

test('without a session bus, closing the main window is an exit request: the save question with changes, the end without', async () => {
  const alone = await XSession.start({ bus: false });
  try {
    const dirty = await openInEditor('normal.docx', alone);
    await typeIntoDocument(dirty.wid, ' Closeword', alone);
    await alone.waitForTitle(dirty.wid, titleOf('normal.docx', { dirty: true }), PATIENCE);
    const known = await visibleWindows(alone);
    await alone.closeWindow(dirty.wid);
    const question = await waitForNewWindow(/^Lumipen$/, known, alone);
    assert.ok(dirty.app.running, 'ended before the save question was answered');
    // "No" is the left button.
    const box = await alone.windowSize(question);
    await alone.click(question, Math.round(box.width * 0.25), box.height - 20);
    assert.deepEqual(await dirty.app.waitForExit(PATIENCE.timeout), { code: 0, signal: null });

    // A close that comes before the page listens for exit requests is not taken up (the shell
    // would ask after 4 s): close until the process ends.
    const clean = await openInEditor('normal.docx', alone);
    await waitFor(async () => {
      await alone.closeWindow(clean.wid).catch(() => {});
      return clean.app.waitForExit(5_000).then(() => true, () => false);
    }, { ...PATIENCE, interval: 0, what: 'the clean application to end' });
    assert.deepEqual(await clean.app.waitForExit(1), { code: 0, signal: null });
  } finally {
    await alone.stop();
  }
});
