// Documents as bytes beside the bridge's messages, in the real application (test page) under
// Xvfb: read_file and write_file carry every byte value both ways and keep the commands' error
// texts; the transfer path refuses a wrong token, a replayed one and a frame of another origin.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { XSession, waitFor } from '../harness/xapp.mjs';
import { Agent } from '../harness/page-agent.mjs';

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
    window.__raw = (msg) => new Promise((resolve) => {
      const id = next++;
      const answer = (e) => {
        const data = JSON.parse(e.detail);
        if (data.id !== id) return;
        document.removeEventListener('webshell:response', answer);
        resolve(data.reply);
      };
      document.addEventListener('webshell:response', answer);
      document.dispatchEvent(new CustomEvent('webshell:request', { detail: JSON.stringify({ id, msg }) }));
    });
    window.__fetch = async (token, init) => {
      const response = await fetch('/.webshell/payload/' + token, init);
      return { status: response.status, body: [...new Uint8Array(await response.arrayBuffer())] };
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

test('a transfer token is good once, for its own window, and never from a frame of another origin', { timeout: 120_000 }, async () => {
  const source = join(scratch, 'source.docx');
  writeFileSync(source, Buffer.from([1, 2, 3, 4]));
  const reply = await agent.value(`return await __raw({ op: 'invoke', command: 'read_file', args: { path: ${JSON.stringify(source)} } })`);
  assert.equal(reply.ok, true);
  assert.match(reply.bytes, /^[0-9a-f]{32}$/);
  const token = reply.bytes;

  // Wrong tokens, and a frame of another (opaque) origin asking with the right one.
  const refused = await agent.value(`
    const wrong = await __fetch('0'.repeat(32));
    const partial = await __fetch(${JSON.stringify(token.slice(0, 31))});
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    const heard = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data), { once: true }));
    frame.srcdoc = '<script>fetch(' + JSON.stringify(location.origin + '/.webshell/payload/${token}') + ')'
      + '.then((r) => parent.postMessage("status " + r.status, "*"), (e) => parent.postMessage("failed", "*"))</' + 'script>';
    document.body.append(frame);
    const fromFrame = await heard;
    frame.remove();
    return { wrong: wrong.status, partial: partial.status, fromFrame }`);
  assert.equal(refused.wrong, 404);
  assert.equal(refused.partial, 404);
  assert.notEqual(refused.fromFrame, 'status 200', 'the other origin got nothing');

  // The token still works once for the page it belongs to; a replay finds nothing.
  assert.deepEqual(await agent.value(`return await __fetch(${JSON.stringify(token)})`), { status: 200, body: [1, 2, 3, 4] });
  assert.equal((await agent.value(`return await __fetch(${JSON.stringify(token)})`)).status, 404);

  // A call waiting for its bytes: a wrong token writes nothing, the right one once.
  const target = join(scratch, 'target.docx');
  const held = await agent.value(`return await __raw({ op: 'invoke', command: 'write_file', args: { path: ${JSON.stringify(target)} }, body: true })`);
  assert.equal(held.ok, true);
  const posts = await agent.value(`
    const post = async (token, bytes) => {
      const response = await fetch('/.webshell/payload/' + token, { method: 'POST', body: new Uint8Array(bytes) });
      return { status: response.status, reply: JSON.parse(await response.text()) };
    };
    return [await post('f'.repeat(32), [9]), await post(${JSON.stringify(held.value)}, [5, 6]),
            await post(${JSON.stringify(held.value)}, [7])]`);
  assert.deepEqual(posts, [
    { status: 200, reply: { ok: false, error: 'unknown or used transfer token' } },
    { status: 200, reply: { ok: true, value: null } },
    { status: 200, reply: { ok: false, error: 'unknown or used transfer token' } },
  ]);
  assert.deepEqual([...readFileSync(target)], [5, 6]);
});
