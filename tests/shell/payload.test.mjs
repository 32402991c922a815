// Documents as bytes beside the bridge's messages, in the real application (test page) under
// Xvfb: read_file and write_file carry every byte value both ways, in several slices, and keep
// the commands' error texts; the transfer path takes slices only in order and once, refuses a
// wrong token and a frame of another origin, and forgets what a page left when it reloads.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { XSession, waitFor } from '../harness/xapp.mjs';
import { Agent } from '../harness/page-agent.mjs';

// Page-side source of a function that sends one of the shell's own messages the way its page
// script does and resolves with the reply (the test sees the tokens that script keeps to
// itself); called with a function answering the message id to use.
const RAW_MESSAGE = `((nextId) => (msg) => new Promise((resolve) => {
  const id = nextId();
  const answer = (e) => {
    const data = JSON.parse(e.detail);
    if (data.id !== id) return;
    document.removeEventListener('webshell:response', answer);
    resolve(data.reply);
  };
  document.addEventListener('webshell:response', answer);
  document.dispatchEvent(new CustomEvent('webshell:request', { detail: JSON.stringify({ id, msg }) }));
}))`;

const EXE = process.env.LUMIPEN_TESTPAGE;
const READY = /^testpage ready$/;

let session;
let scratch;
let app;
let agent;
let cwd;

before(async () => {
  assert.ok(EXE, 'LUMIPEN_TESTPAGE must name the test-page build of the application');
  session = await XSession.start({ bus: false });
  scratch = mkdtempSync(join(tmpdir(), 'shell-payload-'));
  cwd = join(scratch, 'app');
  mkdirSync(cwd);
  app = session.launch(EXE, [], { cwd });
  agent = new Agent(cwd, 'main', { timeout: 30_000 });
  await session.waitForWindow(READY, { timeout: 120_000 });
  await waitFor(() => agent.state().bridge, { what: 'the page state', timeout: 60_000 });
  // The shell's own messages, sent the way its page script sends them: the test sees the
  // tokens that script otherwise keeps to itself.
  await agent.value(`
    let next = 1e9;
    window.__raw = ${RAW_MESSAGE}(() => next++);
    window.__fetch = async (address, init) => {
      const response = await fetch('/.webshell/payload/' + address, init);
      return { status: response.status, length: response.headers.get('content-length'),
               body: [...new Uint8Array(await response.arrayBuffer())] };
    };
    return true`);
});

after(async () => {
  if (agent) await agent.run("webshell.invoke('confirm_quit')").catch(() => {});
  if (app) await app.waitForExit(15_000).catch(() => {});
  await session?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const ALL_BYTES = [...Array(256).keys()];

test('every byte value goes both ways as bytes; the error texts are the commands\' own', { timeout: 120_000 }, async () => {
  const written = join(scratch, 'written.docx');
  const sent = [...ALL_BYTES, ...[...ALL_BYTES].reverse()];
  assert.equal(await agent.value(`return await webshell.invoke('write_file', { path: ${JSON.stringify(written)} }, new Blob([new Uint8Array(${JSON.stringify(sent)})]))`), null);
  assert.deepEqual([...readFileSync(written)], sent);

  const onDisk = join(scratch, 'on-disk.docx');
  writeFileSync(onDisk, Buffer.from(ALL_BYTES));
  const read = await agent.value(`
    const buffer = await webshell.invoke('read_file', { path: ${JSON.stringify(onDisk)} });
    return { isArrayBuffer: buffer instanceof ArrayBuffer, bytes: [...new Uint8Array(buffer)] }`);
  assert.deepEqual(read, { isArrayBuffer: true, bytes: ALL_BYTES });

  const missing = join(scratch, 'missing.docx');
  const noFolder = join(scratch, 'none', 'x.docx');
  const cases = [
    [`webshell.invoke('read_file', { path: ${JSON.stringify(missing)} })`, `read ${missing}: No such file or directory (os error 2)`],
    [`webshell.invoke('write_file', { path: ${JSON.stringify(noFolder)} }, new Uint8Array([1]))`, `write ${noFolder}: No such file or directory (os error 2)`],
    [`webshell.invoke('write_file', { path: ${JSON.stringify(written)} })`, "command write_file: the document must be sent as the call's bytes"],
    [`webshell.invoke('no_such_command', {}, new Uint8Array([1]))`, 'command no_such_command not found'],
    [`webshell.invoke('write_file', { path: ${JSON.stringify(written)} }, 'text')`, 'the body must be a Blob, an ArrayBuffer or a typed array'],
  ];
  for (const [js, error] of cases) {
    assert.deepEqual(await agent.run(`return await ${js}`), { ok: false, error }, js);
  }
  assert.deepEqual([...readFileSync(written)], sent, 'refused writes left the file alone');
});

// The slice size of the shell's transfers (PayloadStore::kSliceBytes).
const SLICE = 1 << 20;
// More than two slices and not a multiple of one; every byte value, at shifting positions.
const MULTI_SLICE_BYTES = 2 * SLICE + SLICE / 2 + 3;
const PATTERN_JS = '((i) => (i * 131 + (i >>> 11)) & 255)';
const pattern = eval(PATTERN_JS);
const patterned = (n) => {
  const bytes = Buffer.alloc(n);
  for (let i = 0; i < n; i++) bytes[i] = pattern(i);
  return bytes;
};

test('a document of several slices goes both ways byte for byte', { timeout: 180_000 }, async () => {
  const onDisk = join(scratch, 'multi-slice.docx');
  const expected = patterned(MULTI_SLICE_BYTES);
  writeFileSync(onDisk, expected);
  const read = await agent.value(`
    const pattern = ${PATTERN_JS};
    const buffer = await webshell.invoke('read_file', { path: ${JSON.stringify(onDisk)} });
    const bytes = new Uint8Array(buffer);
    let wrong = -1;
    for (let i = 0; i < bytes.length; i++) if (bytes[i] !== pattern(i)) { wrong = i; break; }
    return { isArrayBuffer: buffer instanceof ArrayBuffer, length: bytes.length, wrong }`, { timeout: 120_000 });
  assert.deepEqual(read, { isArrayBuffer: true, length: MULTI_SLICE_BYTES, wrong: -1 });

  // The body as the page has it: a typed array that is a window on a larger buffer (only its
  // own bytes go), a Blob, and a plain ArrayBuffer.
  const bodies = {
    view: `(() => { const whole = new Uint8Array(n + 10).fill(0xee); whole.set(make(n), 7); return whole.subarray(7, 7 + n); })()`,
    blob: `new Blob([make(n)])`,
    arrayBuffer: `make(n).buffer`,
  };
  for (const [kind, body] of Object.entries(bodies)) {
    const written = join(scratch, `multi-slice-${kind}.docx`);
    assert.equal(await agent.value(`
      const pattern = ${PATTERN_JS};
      const make = (n) => { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = pattern(i); return b; };
      const n = ${MULTI_SLICE_BYTES};
      return await webshell.invoke('write_file', { path: ${JSON.stringify(written)} }, ${body})`, { timeout: 120_000 }), null, kind);
    const saved = readFileSync(written);
    assert.equal(saved.length, MULTI_SLICE_BYTES, kind);
    assert.ok(saved.equals(expected), `${kind}: the saved bytes are the page's`);
  }
});

test('slices go in order, each once, to the page of their own window; each names its length', { timeout: 120_000 }, async () => {
  const source = join(scratch, 'source.docx');
  const document = patterned(SLICE + 5);
  writeFileSync(source, document);
  const reply = await agent.value(`return await __raw({ op: 'invoke', command: 'read_file', args: { path: ${JSON.stringify(source)} } })`);
  assert.equal(reply.ok, true);
  assert.match(reply.bytes, /^[0-9a-f]{32}$/);
  assert.equal(reply.size, SLICE + 5);
  const token = reply.bytes;

  // Wrong tokens and addresses, a slice out of order, and a frame of another (opaque) origin
  // asking for the right one.
  const refused = await agent.value(`
    const status = async (address) => (await __fetch(address)).status;
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    const heard = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data), { once: true }));
    frame.srcdoc = '<script>fetch(' + JSON.stringify(location.origin + '/.webshell/payload/${token}/0') + ')'
      + '.then((r) => parent.postMessage("status " + r.status, "*"), (e) => parent.postMessage("failed", "*"))</' + 'script>';
    document.body.append(frame);
    const fromFrame = await heard;
    frame.remove();
    return {
      wrong: await status('0'.repeat(32) + '/0'),
      partial: await status(${JSON.stringify(token.slice(0, 31))} + '/0'),
      noOffset: await status(${JSON.stringify(token)}),
      ahead: await status(${JSON.stringify(token)} + '/${SLICE}'),
      fromFrame,
    }`);
  assert.deepEqual(refused, { wrong: 404, partial: 404, noOffset: 404, ahead: 404, fromFrame: refused.fromFrame });
  assert.notEqual(refused.fromFrame, 'status 200', 'the other origin got nothing');

  // The refusals used nothing up: the slices come in order, then the transfer is over.
  const first = await agent.value(`
    const pattern = ${PATTERN_JS};
    const response = await fetch('/.webshell/payload/${token}/0');
    const bytes = new Uint8Array(await response.arrayBuffer());
    return { status: response.status, length: response.headers.get('content-length'),
             received: bytes.length, wrong: bytes.findIndex((b, i) => b !== pattern(i)) }`);
  assert.deepEqual(first, { status: 200, length: String(SLICE), received: SLICE, wrong: -1 });
  const again = await agent.value(`return await __fetch(${JSON.stringify(`${token}/0`)})`);
  assert.equal(again.status, 404, 'a slice once served is not served again');
  assert.deepEqual(await agent.value(`return await __fetch(${JSON.stringify(`${token}/${SLICE}`)})`),
    { status: 200, length: '5', body: [...document.subarray(SLICE)] });
  assert.equal((await agent.value(`return await __fetch(${JSON.stringify(`${token}/${SLICE}`)})`)).status, 404);
  assert.equal((await agent.value(`return await __fetch(${JSON.stringify(`${token}/${SLICE + 5}`)})`)).status, 404);

  // A call waiting for its bytes: slices at the wrong place or too long write nothing; the
  // right ones, each once, do; the last one's reply is the command's.
  const target = join(scratch, 'target.docx');
  writeFileSync(target, 'before');
  const held = await agent.value(`return await __raw({ op: 'invoke', command: 'write_file', args: { path: ${JSON.stringify(target)} }, body: 4 })`);
  assert.equal(held.ok, true);
  const posts = await agent.value(`
    const post = async (address, bytes) => {
      const response = await fetch('/.webshell/payload/' + address, { method: 'POST', body: new Uint8Array(bytes) });
      return { status: response.status, length: response.headers.get('content-length'), reply: JSON.parse(await response.text()) };
    };
    const token = ${JSON.stringify(held.value)};
    return [await post('f'.repeat(32) + '/0', [9]), await post(token + '/1', [6]),
            await post(token + '/0', [1, 2, 3, 4, 5]), await post(token + '/0', [5, 6]),
            await post(token + '/0', [5, 6]), await post(token + '/2', [7, 8]),
            await post(token + '/4', [9])]`);
  const envelope = (reply) => ({ status: 200, length: String(JSON.stringify(reply).length), reply });
  assert.deepEqual(posts, [
    envelope({ ok: false, error: 'unknown or used transfer token' }),
    envelope({ ok: false, error: 'slice at offset 1 refused: the next one starts at 0' }),
    envelope({ ok: false, error: 'slice of 5 bytes at offset 0 refused: the body has 4 bytes' }),
    envelope({ ok: true, value: { received: 2 } }),
    envelope({ ok: false, error: 'slice at offset 0 refused: the next one starts at 2' }),
    envelope({ ok: true, value: null }),
    envelope({ ok: false, error: 'unknown or used transfer token' }),
  ]);
  assert.deepEqual([...readFileSync(target)], [5, 6, 7, 8]);
});

test('what a page left in the transfers goes when the page reloads', { timeout: 180_000 }, async () => {
  // A window of its own: after a reload the agent runs its commands from the first again.
  const reloadCwd = join(scratch, 'reload');
  mkdirSync(reloadCwd);
  const reloading = session.launch(EXE, [], { cwd: reloadCwd });
  const page = new Agent(reloadCwd, 'main', { timeout: 30_000 });
  try {
    await waitFor(() => page.state().bridge, { what: 'the page state', timeout: 120_000 });
    const firstLoad = page.state().loadId;
    const source = join(scratch, 'left.docx');
    writeFileSync(source, Buffer.from([1, 2, 3]));
    const target = join(scratch, 'left-target.docx');
    // A download nobody fetched and a call waiting for its bytes, then a reload (once).
    const left = await page.value(`
      const raw = ${RAW_MESSAGE}(() => 2e9);
      const download = await raw({ op: 'invoke', command: 'read_file', args: { path: ${JSON.stringify(source)} } });
      const call = await raw({ op: 'invoke', command: 'write_file', args: { path: ${JSON.stringify(target)} }, body: 3 });
      if (!sessionStorage.getItem('reloaded')) {
        sessionStorage.setItem('reloaded', 'yes');
        setTimeout(() => location.reload(), 300);
      }
      return { download: download.bytes, call: call.value }`);
    assert.match(left.download, /^[0-9a-f]{32}$/);
    assert.match(left.call, /^[0-9a-f]{32}$/);
    await waitFor(() => {
      const state = page.state();
      return state.loadId !== firstLoad && state.bridge === 'object';
    }, { what: 'the reloaded page', timeout: 60_000 });

    const after = await page.value(`
      const fetched = await fetch('/.webshell/payload/${left.download}/0');
      const posted = await fetch('/.webshell/payload/${left.call}/0', { method: 'POST', body: new Uint8Array([7, 8, 9]) });
      return { fetched: fetched.status, posted: await posted.json() }`);
    assert.deepEqual(after, { fetched: 404, posted: { ok: false, error: 'unknown or used transfer token' } });
    assert.ok(!existsSync(target), "the old page's call never ran");
  } finally {
    await page.run("webshell.invoke('confirm_quit')").catch(() => {});
    await reloading.waitForExit(15_000).catch(() => {});
  }
});
