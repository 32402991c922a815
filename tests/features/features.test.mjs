// The shell features of the real application under Xvfb, driven through X as a user would: the
// open and save panels, the two-button question, alert, the drag region, printing to PDF,
// files dragged from another program, and the permission entries of the main and about windows.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, isAbsolute, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { XSession, waitFor } from '../harness/xapp.mjs';
import { Agent } from '../harness/page-agent.mjs';

const EXE = process.env.LUMIPEN_FEATURES;
const DRAG_SOURCE = process.env.FEATURES_DRAG_SOURCE;
// How long a step may take on a busy machine before it counts as failed.
const PATIENCE = { timeout: 40_000 };

let session;
let app;
let work;
let main;
let about;
let mainWid;

const x = (...args) => session.x('xdotool', args);

async function geometry(wid) {
  const text = await x('getwindowgeometry', '--shell', wid);
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)`, 'm').exec(text)[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

// Keys through XTEST to the focused window, as typed on the keyboard (a key sent to one window
// fails when that key closes it before its release is sent).
async function press(wid, ...keys) {
  await x('windowfocus', '--sync', wid);
  await x('key', '--clearmodifiers', ...keys);
}

async function visibleWindows() {
  try {
    return (await x('search', '--onlyvisible', '--name', '')).split('\n').filter(Boolean);
  } catch (_) {
    return [];
  }
}

async function waitUntilGone(wid) {
  await waitFor(async () => !(await visibleWindows()).includes(wid), { timeout: 40_000, what: `window ${wid} to close` });
}

// Moves the pointer in small steps, as a hand would (drags need a stream of motion events).
async function glide(from, to, steps = 12) {
  for (let i = 1; i <= steps; i++) {
    const px = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const py = Math.round(from.y + ((to.y - from.y) * i) / steps);
    await x('mousemove', '--sync', String(px), String(py));
    await new Promise((resolve) => setTimeout(resolve, 15));
  }
}

before(async () => {
  assert.ok(EXE, 'LUMIPEN_FEATURES must name the features build of the application');
  session = await XSession.start({ bus: true });
  work = join(session.dir, 'work');
  mkdirSync(work);
  app = session.launch(EXE, [], { cwd: work, env: { GTK_USE_PORTAL: '0' } });
  main = new Agent(work, 'main', PATIENCE);
  about = new Agent(work, 'about', PATIENCE);
  mainWid = await session.waitForWindow(/^features main$/, { timeout: 90_000 });
  await waitFor(() => existsSync(join(work, 'state-about.json')), { timeout: 90_000, what: 'the about page to start' });
});

// A test that failed with a dialog up would hold the page's agent: close what is left.
afterEach(async () => {
  for (const wid of await visibleWindows()) {
    const title = await session.windowTitle(wid).catch(() => '');
    if (/^(Open|Save|Print|Lumipen)$/.test(title)) await press(wid, 'Escape').catch(() => {});
  }
});

after(async () => {
  if (process.env.XAPP_ECHO && app) process.stderr.write(app.output());
  await session?.stop();
});

test('the about window is refused the dialogs, set-title, start-dragging and print; main is allowed them', async () => {
  const refused = [
    ['dialog:open', 'return await webshell.dialog.open({ multiple: false })'],
    ['dialog:save', "return await webshell.dialog.save({ defaultPath: 'x.docx' })"],
    ['dialog:message', "return await webshell.dialog.ask('Sure?', { okLabel: 'Yes', cancelLabel: 'No' })"],
    ['window:set-title', "return await webshell.window.setTitle('hijacked')"],
    ['window:start-dragging', 'return await webshell.window.startDragging()'],
  ];
  for (const [op, js] of refused) {
    assert.deepEqual(await about.run(js), { ok: false, error: `${op} not allowed for window about` }, op);
  }
  // No dialog was shown for any of them, and the title stayed.
  assert.equal(await session.windowTitle(await session.waitForWindow(/^features about$/, PATIENCE)), 'features about');
  // The core set still holds for the about window, and the program's commands are open to it.
  assert.deepEqual(await about.run('return await webshell.window.toggleMaximize()'), { ok: true, value: null });
  assert.deepEqual(await about.run("return await webshell.invoke('take_pending_open')"), { ok: true, value: null });

  // Main: set-title and start-dragging (nothing to drag without a pressed button) are allowed.
  assert.equal(await main.value("await webshell.window.setTitle('main retitled'); return null"), null);
  await session.waitForTitle(mainWid, /^main retitled$/);
  assert.equal(await main.value('return await webshell.window.startDragging()'), null);
  await main.value("await webshell.window.setTitle('features main'); return null");

  // Print: the about page's request does nothing; the main page's opens the one print dialog.
  assert.equal(await about.value("window.print(); return 'returned'"), 'returned');
  assert.equal(await main.value("window.print(); return 'returned'"), 'returned');
  const dialog = await session.waitForWindow(/^Print$/, PATIENCE);
  const printDialogs = [];
  for (const wid of await visibleWindows()) {
    if ((await session.windowTitle(wid)) === 'Print') printDialogs.push(wid);
  }
  assert.deepEqual(printDialogs, [dialog]);
  await press(dialog, 'Escape');
  await waitUntilGone(dialog);
  assert.match(app.output(), /webview:print not allowed for window about/);
});

test('the open panel answers a typed path, and null on Escape', async () => {
  mkdirSync(join(work, 'docs'), { recursive: true });
  const chosen = join(work, 'docs', 'Letter.docx');
  writeFileSync(chosen, 'not really a package');
  const open = `return await webshell.dialog.open({ multiple: false, filters: [
      { name: 'Word document', extensions: ['docx'] }, { name: 'HTML', extensions: ['html', 'htm'] }] })`;

  let seq = main.start(open);
  let panel = await session.waitForWindow(/^Open$/, PATIENCE);
  await press(panel, 'ctrl+l');  // the location field
  // Keys typed while the field is still opening are lost: let it settle first.
  await new Promise((resolve) => setTimeout(resolve, 500));
  await session.type(panel, chosen);
  await press(panel, 'Return');
  // A Return that comes while the panel is still completing the typed path only completes it.
  try {
    await main.result(seq, { timeout: 5_000 });
  } catch (_) {
    await press(panel, 'Return');
  }
  assert.deepEqual(await main.result(seq), { ok: true, value: chosen });
  await waitUntilGone(panel);

  seq = main.start(open);
  panel = await session.waitForWindow(/^Open$/, PATIENCE);
  await press(panel, 'Escape');
  assert.deepEqual(await main.result(seq), { ok: true, value: null });
  await waitUntilGone(panel);
});

test('the save panel proposes the suggested name and asks before replacing a file', async () => {
  const save = "return await webshell.dialog.save({ defaultPath: 'Quarterly.docx', filters: [{ name: 'Word document', extensions: ['docx'] }] })";

  // Accepting the proposal as it stands answers <default folder>/Quarterly.docx.
  let seq = main.start(save);
  let panel = await session.waitForWindow(/^Save$/, PATIENCE);
  await press(panel, 'Return');
  const first = await main.result(seq);
  assert.equal(first.ok, true);
  const path = first.value;
  assert.ok(isAbsolute(path), path);
  assert.equal(basename(path), 'Quarterly.docx');
  await waitUntilGone(panel);

  // Now the file exists: the panel asks first, and only the confirmation answers the page.
  writeFileSync(path, 'old');
  seq = main.start(save);
  panel = await session.waitForWindow(/^Save$/, PATIENCE);
  const before = await visibleWindows();
  await press(panel, 'Return');
  const question = await waitFor(async () => (await visibleWindows()).find((wid) => !before.includes(wid)),
    { ...PATIENCE, what: 'the replace confirmation' });
  assert.equal(main.answered(seq), undefined, 'answered before the user confirmed the replacement');
  await press(question, 'Return');  // "Replace" is the default
  assert.deepEqual(await main.result(seq), { ok: true, value: path });
  await waitUntilGone(panel);

  // Cancelling the panel answers null.
  seq = main.start(save);
  panel = await session.waitForWindow(/^Save$/, PATIENCE);
  await press(panel, 'Escape');
  assert.deepEqual(await main.result(seq), { ok: true, value: null });
  await waitUntilGone(panel);
});

test('the question answers the first label only for the first button', async () => {
  // The affirmative button stands on the right, the cancelling one on the left.
  const cases = [
    { how: 'Return (the default button)', act: (wid) => press(wid, 'Return'), answer: 'Yes' },
    { how: 'a click on the affirmative button', act: (wid, g) => session.click(wid, Math.round(g.width * 0.75), g.height - 20), answer: 'Yes' },
    { how: 'a click on the cancelling button', act: (wid, g) => session.click(wid, Math.round(g.width * 0.25), g.height - 20), answer: 'No' },
    { how: 'Escape', act: (wid) => press(wid, 'Escape'), answer: null },
  ];
  for (const { how, act, answer } of cases) {
    const seq = main.start("return await webshell.dialog.ask('Do you want to save the file you are editing?', { title: 'Lumipen', okLabel: 'Yes', cancelLabel: 'No' })");
    const box = await session.waitForWindow(/^Lumipen$/, PATIENCE);
    await act(box, await geometry(box));
    assert.deepEqual(await main.result(seq), { ok: true, value: answer }, how);
    await waitUntilGone(box);
  }
});

test('a key the page leaves alone reaches it once, and the keys after it follow', async () => {
  // The web view hands such a key back to the window for the accelerators; given to the page
  // again, it would come back again, without end, ahead of the keys typed after it.
  await main.value(`window.keysSeen = [];
    addEventListener('keydown', (event) => keysSeen.push(event.key), true);
    return true;`);
  await x('windowfocus', '--sync', mainWid);
  await x('key', '--clearmodifiers', '--delay', '60', 'Control_L', 'Shift_L', 'a', 'b', 'c');
  const seen = await waitFor(async () => {
    const keys = await main.value('return keysSeen');
    return keys.includes('c') && keys;
  }, { ...PATIENCE, what: 'the last key in the page' });
  assert.deepEqual(seen, ['Control', 'Shift', 'a', 'b', 'c']);
});

test('alert shows a native box titled Lumipen and does not block the page', async () => {
  // The command's answer is written by the line after alert(), while the box is still up.
  const result = await main.run("alert('Failed to save: disk full'); return 'next line ran';");
  assert.deepEqual(result, { ok: true, value: 'next line ran' });
  const box = await session.waitForWindow(/^Lumipen$/, PATIENCE);
  assert.ok(await session.isViewable(box));
  await press(box, 'Return');
  await waitUntilGone(box);
});

test('printing to a file writes every page to "<native title>.pdf"', async () => {
  // The title at the moment of the request counts, even when the page restores it at once.
  const seq = main.start(`await webshell.window.setTitle('Quarterly Report');
    window.print();
    await webshell.window.setTitle('features main');
    return 'returned'`);
  assert.deepEqual(await main.result(seq), { ok: true, value: 'returned' });
  const dialog = await session.waitForWindow(/^Print$/, PATIENCE);
  // No printer is chosen at first here: pick "Print to File", the only row, then Print.
  await session.click(dialog, 100, 86);
  await press(dialog, 'Return');
  await waitUntilGone(dialog);
  const pdf = await waitFor(() => [join(work, 'Quarterly Report.pdf'), join(session.home, 'Quarterly Report.pdf')]
    .find((file) => existsSync(file) && /%%EOF\s*$/.test(readFileSync(file, 'latin1'))),
  { ...PATIENCE, what: 'Quarterly Report.pdf' });
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.match(info, /^Pages:\s+3$/m);
  assert.match(info, /^Page size:\s+612 x 792 pts/m);  // US Letter
});

test('pressing on the drag region itself and dragging moves the window; on a child it does not', async () => {
  const start = await geometry(mainWid);
  // On the strip itself (left of its text and child), then on the child span.
  const drag = async (rx, ry) => {
    const from = { x: start.x + rx, y: start.y + ry };
    await x('mousemove', '--sync', String(from.x), String(from.y));
    await x('mousedown', '1');
    await glide(from, { x: from.x + 80, y: from.y + 60 });
    await x('mouseup', '1');
  };
  const child = await main.value("const r = document.getElementById('inner').getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };");
  await drag(Math.round(child.x), Math.round(child.y));
  assert.deepEqual(await geometry(mainWid), start, 'a press on a child of the region moved the window');

  await drag(450, 20);
  const moved = await waitFor(async () => {
    const now = await geometry(mainWid);
    return now.x !== start.x || now.y !== start.y ? now : null;
  }, { ...PATIENCE, what: 'the window to move' });
  assert.ok(Math.abs(moved.x - start.x - 80) <= 10 && Math.abs(moved.y - start.y - 60) <= 10,
    `moved from ${JSON.stringify(start)} to ${JSON.stringify(moved)}`);
});

test('files dragged from another program give drag-enter, drag-leave and drag-drop with absolute paths', async () => {
  const files = [join(work, 'dropped.docx'), join(work, 'notes.txt')];
  for (const file of files) writeFileSync(file, 'x');
  // A name in another encoding (Latin-1 "café.docx"): refused with its URI, never renamed.
  writeFileSync(Buffer.from(join(work, 'caf\xe9.docx'), 'latin1'), 'x');
  const oddUri = `${pathToFileURL(work).href}/caf%E9.docx`;
  const refused = [{ uri: oddUri, error: `the file name is not valid UTF-8: ${oddUri}` }];
  const source = spawn(DRAG_SOURCE, ['1650', '300', ...files, oddUri], { env: { ...process.env, ...session.env }, stdio: ['ignore', 'pipe', 'inherit'] });
  let said = '';
  source.stdout.on('data', (chunk) => { said += chunk; });
  try {
    await waitFor(() => said.includes('ready'), { ...PATIENCE, what: 'the drag source' });
    const { loadId, href } = main.state();
    const g = await geometry(mainWid);
    const onSource = { x: 1750, y: 400 };
    const onView = { x: g.x + Math.round(g.width / 2), y: g.y + 300 };
    const events = () => main.state().events.map((e) => e.event);

    // Into the window and out again, released over the source: enter then leave.
    await x('mousemove', '--sync', String(onSource.x), String(onSource.y));
    await x('mousedown', '1');
    await glide(onSource, { x: onSource.x - 30, y: onSource.y });
    await glide({ x: onSource.x - 30, y: onSource.y }, onView);
    const entered = await waitFor(() => main.state().events.find((e) => e.event === 'drag-enter'), { ...PATIENCE, what: 'drag-enter' });
    assert.deepEqual(entered.payload.paths, files);
    assert.deepEqual(entered.payload.refused, refused);
    assert.equal(typeof entered.payload.position.x, 'number');
    await glide(onView, { x: onView.x + 40, y: onView.y + 20 });
    await glide({ x: onView.x + 40, y: onView.y + 20 }, onSource);
    await waitFor(() => events().includes('drag-leave'), { ...PATIENCE, what: 'drag-leave' });
    await x('mouseup', '1');

    // Into the window and dropped there.
    await glide(onSource, { x: onSource.x - 30, y: onSource.y });
    await x('mousedown', '1');
    await glide({ x: onSource.x - 30, y: onSource.y }, { x: onSource.x - 60, y: onSource.y });
    await glide({ x: onSource.x - 60, y: onSource.y }, onView);
    await waitFor(() => events().filter((e) => e === 'drag-enter').length === 2, { ...PATIENCE, what: 'the second drag-enter' });
    await x('mouseup', '1');
    const dropped = await waitFor(() => main.state().events.find((e) => e.event === 'drag-drop'), { ...PATIENCE, what: 'drag-drop' });
    assert.deepEqual(dropped.payload.paths, files);
    assert.deepEqual(dropped.payload.refused, refused);
    assert.ok(dropped.payload.paths.every((p) => isAbsolute(p)));
    assert.equal(typeof dropped.payload.position.y, 'number');

    // The page saw moves over it, no HTML drag-and-drop, and it did not navigate.
    const state = main.state();
    assert.deepEqual(state.events.map((e) => e.event), ['drag-enter', 'drag-leave', 'drag-enter', 'drag-drop']);
    assert.ok(state.dragOvers > 0);
    assert.deepEqual(state.htmlDrops, []);
    assert.equal(await main.value('return location.href'), href);
    assert.equal(main.state().loadId, loadId);
  } finally {
    source.kill();
  }
});

test('text dragged inside the page stays the page\'s own drag and drop', async () => {
  const shellEvents = main.state().events.length;
  // Selects "alpha" and answers where it is and where the text ends.
  const spots = await main.value(`const text = document.getElementById('editable').firstChild;
    const range = document.createRange();
    range.setStart(text, 0);
    range.setEnd(text, 5);
    const word = range.getBoundingClientRect();
    getSelection().removeAllRanges();
    getSelection().addRange(range.cloneRange());
    range.setStart(text, text.length);
    range.setEnd(text, text.length);
    const end = range.getBoundingClientRect();
    return { word: { x: word.x + word.width / 2, y: word.y + word.height / 2 }, end: { x: end.x + 20, y: end.y + end.height / 2 } };`);
  await x('windowfocus', '--sync', mainWid);  // the drag source had the focus last
  const g = await geometry(mainWid);
  const from = { x: g.x + Math.round(spots.word.x), y: g.y + Math.round(spots.word.y) };
  const to = { x: g.x + Math.round(spots.end.x), y: g.y + Math.round(spots.end.y) };
  await x('mousemove', '--sync', String(from.x), String(from.y));
  await x('mousedown', '1');
  await glide(from, to);
  await x('mouseup', '1');
  const moved = await waitFor(async () => {
    const text = await main.value("return document.getElementById('editable').textContent");
    return text !== 'alpha beta gamma' ? text : null;
  }, { ...PATIENCE, what: 'the dragged word to move' });
  assert.match(moved, /alpha$/);
  assert.equal(main.state().events.length, shellEvents, 'a text drag inside the page became shell events');
});
