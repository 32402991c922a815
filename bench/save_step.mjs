// The step of a save after the export, in the real application (test page) under Xvfb: the
// document's bytes from the page to a safe write on disk, both ways the shell offers, taken in
// turns in one run so that the machine's load weighs on both alike. Not a test: run by hand,
// prints JSON.
//
//   node bench/save_step.mjs --testpage <build>/tests/shell/lumipen_testpage
//                            [--doc bench/documents/doc100.docx] [--rounds 7]
//
//   bytes   write_file with the bytes as the call's body (what the editor does)
//   b64     the page encodes base64 text (32 KiB slices, String.fromCharCode, btoa), then
//           write_file_b64 (what the editor did before)
// Each figure is the median over the rounds, in ms from the call to its answer in the page.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { XSession, waitFor } from '../tests/harness/xapp.mjs';
import { Agent } from '../tests/harness/page-agent.mjs';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
};
const EXE = option('--testpage');
if (!EXE) throw new Error('--testpage <build>/tests/shell/lumipen_testpage is required');
const DOC = option('--doc', fileURLToPath(new URL('./documents/doc100.docx', import.meta.url)));
const ROUNDS = Number(option('--rounds', 7));

const scratch = mkdtempSync(join(os.tmpdir(), 'lumipen-bench-save-'));
const session = await XSession.start({ bus: false });
try {
  const source = join(scratch, 'source.docx');
  copyFileSync(DOC, source);
  const target = JSON.stringify(join(scratch, 'saved.docx'));
  const app = session.launch(EXE, [], { cwd: scratch });
  const agent = new Agent(scratch, 'main', { timeout: 120_000 });
  await session.waitForWindow(/^testpage ready$/, { timeout: 120_000 });
  await waitFor(() => agent.state().bridge, { what: 'the page state', timeout: 60_000 });
  const results = await agent.value(`
    const bytes = new Uint8Array(await webshell.invoke('read_file', { path: ${JSON.stringify(source)} }));
    const toBase64 = (data) => {
      let binary = '';
      for (let offset = 0; offset < data.length; offset += 0x8000) {
        binary += String.fromCharCode.apply(null, Array.from(data.subarray(offset, offset + 0x8000)));
      }
      return btoa(binary);
    };
    const ways = {
      bytes: () => webshell.invoke('write_file', { path: ${target} }, bytes),
      b64: () => webshell.invoke('write_file_b64', { path: ${target}, b64: toBase64(bytes) }),
    };
    const times = { bytes: [], b64: [] };
    for (let round = 0; round < ${ROUNDS}; round++) {
      for (const [name, save] of Object.entries(ways)) {
        const start = performance.now();
        await save();
        times[name].push(performance.now() - start);
      }
    }
    const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
    return { documentBytes: bytes.length, rounds: ${ROUNDS},
             bytesMs: Math.round(median(times.bytes)), b64Ms: Math.round(median(times.b64)) }`);
  results.loadavg = os.loadavg()[0];
  await agent.run("webshell.invoke('confirm_quit')").catch(() => {});
  await app.waitForExit(30_000);
  console.log(JSON.stringify(results, null, 2));
} finally {
  await session.stop();
  rmSync(scratch, { recursive: true, force: true });
}
