// Reading and saving a 200 MB document through the bridge, in the real application built with
// the shell's test page (lumipen_testpage). Not a test: run by hand, prints JSON.
//
//   node bench/large_file_io.mjs --testpage <build>/tests/shell/lumipen_testpage [--mb 200]
//                                [--paths bytes,b64]
//
// For each path, a read then a save of the same document:
//   bytes   read_file (an ArrayBuffer) and write_file (the bytes as the call's body): what the
//           editor uses
//   b64     read_file_b64 and write_file_b64 (the page makes the base64 text itself)
// and for each call:
//   ms         the call, from invoke to its answer in the page
//   longestGapMs  the longest gap between the page's frames during the call, each frame waiting
//              for one bridge call the UI process answers on its run loop (window:set-title):
//              how long the window's run loop was unable to answer
//   uiPeakRssMiB  the UI process's peak RSS (VmHWM) after the call
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import { join } from 'node:path';
import { XSession, waitFor } from '../tests/harness/xapp.mjs';
import { Agent } from '../tests/harness/page-agent.mjs';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
};
const EXE = option('--testpage');
if (!EXE) throw new Error('--testpage <build>/tests/shell/lumipen_testpage is required');
const BYTES = Math.floor((Number(option('--mb', '200')) * 1e6) / 3) * 3;
const PATHS = option('--paths', 'bytes,b64').split(',');

const peakRssMiB = (pid) => {
  const match = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Math.round(Number(match[1]) / 1024);
};

const scratch = mkdtempSync(join(os.tmpdir(), 'lumipen-bench-io-'));
const session = await XSession.start({ bus: false });
try {
  const document = join(scratch, 'big.docx');
  writeFileSync(document, Buffer.alloc(BYTES, 7));
  const app = session.launch(EXE, [], { cwd: scratch });
  const agent = new Agent(scratch, 'main');
  await session.waitForWindow(/^testpage ready$/, { timeout: 120_000 });
  await waitFor(() => agent.state().bridge, { what: 'the page state', timeout: 60_000 });
  const pid = app.child.pid;
  const results = { bytes: BYTES, idleUiPeakRssMiB: peakRssMiB(pid) };
  // Frames, each waiting for a run-loop answer of the UI process, while `work` is pending.
  const measure = (work) => agent.value(`
    let running = true, longest = 0, frames = 0;
    let last = performance.now();
    const frame = async () => {
      while (running) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
        await webshell.window.setTitle('frame ' + frames++);
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
      }
    };
    const loop = frame();
    const start = performance.now();
    const outcome = await (${work})().then((v) => 'ok', (e) => 'failed: ' + e);
    const ms = performance.now() - start;
    running = false;
    await loop;
    await webshell.window.setTitle('testpage ready');
    return { outcome, ms: Math.round(ms), longestGapMs: Math.round(longest), frames }`,
  { timeout: 600_000 });
  const path = JSON.stringify(document);
  const calls = {
    bytes: {
      read: `async () => { window.__doc = await webshell.invoke('read_file', { path: ${path} }); }`,
      write: `async () => { await webshell.invoke('write_file', { path: ${path} }, window.__doc); window.__doc = null; }`,
    },
    b64: {
      read: `async () => { window.__doc = await webshell.invoke('read_file_b64', { path: ${path} }); }`,
      write: `async () => { await webshell.invoke('write_file_b64', { path: ${path}, b64: window.__doc }); window.__doc = null; }`,
    },
  };
  // The UI process's peak only grows: the bytes path goes first so its figure is its own.
  for (const name of PATHS) {
    results[name] = {};
    for (const step of ['read', 'write']) {
      results[name][step] = await measure(calls[name][step]);
      results[name][step].uiPeakRssMiB = peakRssMiB(pid);
    }
  }
  await agent.run("webshell.invoke('confirm_quit')").catch(() => {});
  await app.waitForExit(30_000);
  console.log(JSON.stringify(results, null, 2));
} finally {
  await session.stop();
  rmSync(scratch, { recursive: true, force: true });
}
