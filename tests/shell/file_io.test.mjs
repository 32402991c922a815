// The file commands run off the run loop: while a large save is held up inside the file system
// (frozen with fsfreeze on a loop-mounted ext4 image), the window still takes key presses and
// the page's other bridge calls are answered; then the save completes. Needs root.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { XSession, waitFor } from '../harness/xapp.mjs';
import { Agent } from '../harness/page-agent.mjs';

const EXE = process.env.LUMIPEN_TESTPAGE;
const READY = /^testpage ready$/;
const isRoot = process.getuid?.() === 0;

let session;
let scratch;
const mounts = [];
let frozen = null;

before(async () => {
  assert.ok(EXE, 'LUMIPEN_TESTPAGE must name the test-page build of the application');
  scratch = mkdtempSync(join(tmpdir(), 'shell-file-io-'));
  if (isRoot) session = await XSession.start({ bus: false });
});

after(async () => {
  if (frozen) execFileSync('fsfreeze', ['-u', frozen]);
  await session?.stop();
  for (const where of mounts) execFileSync('umount', [where]);
  rmSync(scratch, { recursive: true, force: true });
});

// An ext4 file system of its own (a loop-mounted image) that the test can freeze.
function mountScratchFileSystem(name) {
  const image = join(scratch, `${name}.img`);
  const where = join(scratch, name);
  mkdirSync(where);
  execFileSync('truncate', ['-s', '768M', image]);
  execFileSync('mkfs.ext4', ['-q', '-F', image]);
  execFileSync('mount', ['-o', 'loop', image, where]);
  mounts.push(where);
  return where;
}

// Zero bytes as base64 (a multiple of three: no padding); the page makes the text itself.
// FILE_IO_TEST_BYTES=199999998 runs it with a 200 MB document.
const DOCUMENT_BYTES = Number(process.env.FILE_IO_TEST_BYTES ?? 29_999_997);
const TEXT_LENGTH = (DOCUMENT_BYTES / 3) * 4;

// The save as the editor sends it (the bytes as the call's body) and as base64 text.
const SAVES = {
  write_file: (path) => `webshell.invoke('write_file', { path: ${JSON.stringify(path)} }, new Uint8Array(${DOCUMENT_BYTES}))`,
  write_file_b64: (path) => `webshell.invoke('write_file_b64', { path: ${JSON.stringify(path)}, b64: 'A'.repeat(${TEXT_LENGTH}) })`,
};

for (const [command, save] of Object.entries(SAVES)) test(`while a large save (${command}) is held up, the window handles keys and answers the page; then the save completes`, {
  timeout: 300_000,
  skip: isRoot ? false : 'needs root (loop mount and fsfreeze)',
}, async () => {
  const disk = mountScratchFileSystem(`disk-${command}`);
  const target = join(disk, 'big.docx');
  const cwd = join(scratch, `app-${command}`);
  mkdirSync(cwd);
  const app = session.launch(EXE, [], { cwd });
  const agent = new Agent(cwd, 'main');
  const wid = await session.waitForWindow(READY, { timeout: 120_000 });
  await waitFor(() => agent.state().bridge, { what: 'the page state', timeout: 60_000 });
  await agent.value(`
    window.__saving = false;
    addEventListener('keydown', (event) => {
      if (window.__saving) webshell.window.setTitle('key ' + event.key + ' while saving');
    });
    return true`);

  execFileSync('fsfreeze', ['-f', disk]);
  frozen = disk;
  // Not awaited: the agent's own answer is a file write, queued behind the held save.
  agent.run(`
    window.__saving = true;
    window.__save = ${save(target)}
      .then(() => 'saved', (error) => 'failed: ' + error)
      .finally(() => { window.__saving = false; });
    await webshell.window.setTitle('saving');
    return true`, { timeout: 300_000 }).catch(() => {});
  await session.waitForTitle(wid, /^saving$/, { timeout: 120_000 });

  // The save cannot finish while its file system is frozen; the window must still take a key
  // and the page's set-title call must still be answered.
  await session.key(wid, 'x');
  await session.waitForTitle(wid, /^key x while saving$/, { timeout: 60_000 });

  execFileSync('fsfreeze', ['-u', disk]);
  frozen = null;
  assert.equal(await agent.value('return await window.__save', { timeout: 240_000 }), 'saved');
  assert.equal(statSync(target).size, DOCUMENT_BYTES);
  const fd = openSync(target, 'r');
  const sample = Buffer.alloc(4096, 1);
  readSync(fd, sample, 0, sample.length, DOCUMENT_BYTES - sample.length);
  closeSync(fd);
  assert.ok(sample.every((byte) => byte === 0), 'the saved bytes are the document');

  await agent.run("webshell.invoke('confirm_quit')").catch(() => {});
  assert.deepEqual(await app.waitForExit(30_000), { code: 0, signal: null });
});
