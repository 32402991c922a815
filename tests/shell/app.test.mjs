// The real application (built with the test page of tests/shell/page) under Xvfb: serving, the
// bridge's answers, events, closing the main window, single instance, the quit handshake,
// persistent local storage, and no bridge for other origins.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { XSession, waitFor } from '../harness/xapp.mjs';
import { Agent } from '../harness/page-agent.mjs';

const EXE = process.env.LUMIPEN_TESTPAGE;
const READY = /^testpage ready$/;

let session;
let scratch;

before(async () => {
  assert.ok(EXE, 'LUMIPEN_TESTPAGE must name the test-page build of the application');
  session = await XSession.start({ bus: true });
  scratch = mkdtempSync(join(tmpdir(), 'shell-app-test-'));
});

after(async () => {
  await session?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

function freshDir(name) {
  const dir = join(scratch, name);
  mkdirSync(dir, { recursive: true });
  return dir;
}

async function launch(name, args = [], options = {}) {
  const cwd = freshDir(name);
  const app = session.launch(EXE, args, { cwd, ...options });
  const agent = new Agent(cwd, 'main');
  const wid = await session.waitForWindow(READY);
  await waitFor(() => agent.state().bridge, { what: 'the page state' });
  return { app, agent, wid, cwd };
}

async function quit(app, agent) {
  await agent.run("webshell.invoke('confirm_quit')").catch(() => {});
  return app.waitForExit(15_000);
}

const call = (command, args) => `return await webshell.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`;

test('the page from the embedded table gets the bridge and the exact command answers', { timeout: 120_000 }, async () => {
  const { app, agent, wid, cwd } = await launch('answers');
  const state = agent.state();
  assert.equal(state.bridge, 'object');
  assert.equal(state.webkit, 'undefined', 'the main world sees no message handlers');
  assert.equal(await agent.value('return webshell.window.label'), 'main');

  const cases = [
    [call('READ_FILE_B64', { path: 'x' }), { ok: false, error: 'command READ_FILE_B64 not found' }],
    [call('read_file_b64', {}), { ok: false, error: 'invalid args `path` for command `read_file_b64`: command read_file_b64 missing required key path' }],
    [call('read_file_b64', { path: 7 }), { ok: false, error: 'invalid args `path` for command `read_file_b64`: invalid type: number `7`, expected a string' }],
    [call('write_file_b64', { path: 'w.bin' }), { ok: false, error: 'invalid args `b64` for command `write_file_b64`: command write_file_b64 missing required key b64' }],
    [call('read_file_b64', { path: 'missing.docx' }), { ok: false, error: 'read missing.docx: No such file or directory (os error 2)' }],
    [call('write_file_b64', { path: 'w.bin', b64: 'aGk' }), { ok: false, error: 'decode b64: Invalid padding' }],
    [call('write_file_b64', { path: 'w.bin', b64: 'aGk=' }), { ok: true, value: null }],
    [call('read_file_b64', { path: 'w.bin' }), { ok: true, value: 'aGk=' }],
    [call('open_url', { url: 'mailto:a@b.c' }), { ok: false, error: 'refusing non-http(s) url: mailto:a@b.c' }],
    [call('take_pending_open', {}), { ok: true, value: null }],
    ["return await webshell.invoke('echo', 'not an object')", { ok: false, error: 'command echo: the arguments must be an object' }],
  ];
  for (const [js, expected] of cases) {
    assert.deepEqual(await agent.run(js), expected, js);
  }
  assert.equal(readFileSync(join(cwd, 'w.bin'), 'utf8'), 'hi');

  // Set-title reaches the native window.
  await agent.value("await webshell.window.setTitle('Doc \u2014 Lumipen')");
  await session.waitForTitle(wid, /^Doc — Lumipen$/);

  // Serving: MIME types, a real 404, the same origin on every run.
  const served = await agent.value(`
    const js = await fetch('/js/text.js');
    const missing = await fetch('/no/such/file.txt');
    return { origin: location.origin, js: js.status + ' ' + js.headers.get('content-type'),
             missing: missing.status };`);
  assert.deepEqual(served, { origin: 'app://localhost', js: '200 text/javascript', missing: 404 });

  // The window opened at the configured inner size.
  const geometry = await session.x('xdotool', ['getwindowgeometry', wid]);
  assert.match(geometry, /Geometry: 1450x1100/);

  assert.deepEqual(await quit(app, agent), { code: 0, signal: null });
});

test('pages of other origins get no bridge; navigation away and new windows are refused', { timeout: 120_000 }, async () => {
  const { app, agent } = await launch('origins');
  const frame = await agent.value(`
    const frame = document.createElement('iframe');
    frame.sandbox = 'allow-scripts';
    frame.srcdoc = '<script>parent.postMessage([typeof window.webshell, typeof window.webkit].join(), "*")<\\/script>';
    const answer = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data), { once: true }));
    document.body.appendChild(frame);
    return await answer;`);
  assert.equal(frame, 'undefined,undefined');

  assert.equal(await agent.value("return window.open('https://example.com/') === null"), true);
  const before = agent.state().loadId;
  await agent.value("location.href = 'https://example.com/'; return true");
  await agent.value("location.href = 'app://elsewhere/index.html'; return true");
  // Still the same page, still answering.
  assert.equal(await agent.value('return location.href'), 'app://localhost/index.html');
  assert.equal(agent.state().loadId, before);
  assert.deepEqual(await quit(app, agent), { code: 0, signal: null });
});

test('SIGTERM, SIGINT and SIGHUP ask the page; the process stays until confirm_quit, then exits 0', { timeout: 120_000 }, async () => {
  const { app, agent } = await launch('signals');
  let count = 0;
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    app.kill(signal);
    const events = await agent.waitForEvent('app-quit-requested', ++count);
    assert.deepEqual(events.at(-1), { event: 'app-quit-requested', payload: null }, signal);
    assert.ok(app.running, `the exit request of ${signal} was held back`);
  }
  assert.deepEqual(await quit(app, agent), { code: 0, signal: null });
});

test('closing the main window asks the page to quit and keeps it; later launches deliver open-file and bring it back', { timeout: 120_000 }, async () => {
  const { app, agent, wid } = await launch('single');
  await session.closeWindow(wid);
  await agent.waitForEvent('app-quit-requested', 1);
  assert.ok(await session.isViewable(wid), 'the window stays until the page lets the exit through');
  assert.ok(app.running);

  // A later launch with a relative file name hands it to the running instance.
  const other = freshDir('second launch');
  writeFileSync(join(other, 'My Letter.docx'), 'x');
  const second = session.launch(EXE, ['My Letter.docx'], { cwd: other });
  assert.deepEqual(await second.waitForExit(20_000), { code: 0, signal: null });
  const [opened] = await agent.waitForEvent('open-file');
  assert.equal(opened.payload, join(other, 'My Letter.docx'));
  assert.equal(await agent.value(call('take_pending_open', {})), join(other, 'My Letter.docx'));
  assert.equal(await agent.value(call('take_pending_open', {})), null);

  // A later launch without arguments brings the window back when it is out of sight (unmapped:
  // this X server has no window manager to minimise it).
  await session.x('xdotool', ['windowunmap', '--sync', wid]);
  assert.ok(!(await session.isViewable(wid)));
  const third = session.launch(EXE, [], { cwd: other });
  assert.deepEqual(await third.waitForExit(20_000), { code: 0, signal: null });
  await waitFor(() => session.isViewable(wid), { what: 'the main window shown by a reopen' });
  assert.equal(agent.state().events.filter((e) => e.event === 'open-file').length, 1);
  assert.deepEqual(await quit(app, agent), { code: 0, signal: null });
});

test('local storage survives a restart; a file given at launch waits for the page', { timeout: 120_000 }, async () => {
  const first = await launch('storage-1');
  await first.agent.value("localStorage.setItem('quorvel-recents', JSON.stringify(['/a.docx']))");
  assert.deepEqual(await quit(first.app, first.agent), { code: 0, signal: null });

  const doc = join(scratch, 'launched with.docx');
  writeFileSync(doc, 'x');
  const second = await launch('storage-2', [`file://${doc.replaceAll(' ', '%20')}`]);
  assert.equal(await second.agent.value("return localStorage.getItem('quorvel-recents')"), '["/a.docx"]');
  // The open arrived before the page listened: stored, taken once.
  assert.equal(await second.agent.value(call('take_pending_open', {})), doc);
  assert.equal(await second.agent.value(call('take_pending_open', {})), null);
  assert.deepEqual(await quit(second.app, second.agent), { code: 0, signal: null });
});

// Under this X server's font settings (no settings daemon: medium hinting), WebKit would round
// every glyph advance to whole pixels and 11 pt text would come out 6-7 % wider than at 16 px
// scaled down; a document's lines then break elsewhere than in other word processors.
test('pages measure text with exact glyph advances whatever the desktop hinting', { timeout: 120_000 }, async () => {
  const { app, agent } = await launch('text-metrics');
  const widths = await agent.value(`
    const context = document.createElement('canvas').getContext('2d');
    const line = 'Margin public education source many were made energy source transport there service';
    const width = (px) => { context.font = px + 'px "Liberation Serif"'; return context.measureText(line).width; };
    return { at11pt: width(44 / 3), at16px: width(16) };`);
  const ratio = widths.at11pt / widths.at16px;
  assert.ok(Math.abs(ratio - (44 / 3) / 16) < 0.005, `11 pt / 16 px widths: ${JSON.stringify(widths)}, ratio ${ratio}`);
  assert.deepEqual(await quit(app, agent), { code: 0, signal: null });
});
