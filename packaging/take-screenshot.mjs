// Takes the software centres' screenshot from the real application: the editor under its own
// Xvfb with a document open, its first page painted, the main window captured as a PNG.
// usage: node take-screenshot.mjs <lumipen executable> <document.docx> <out.png>
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { basename, join } from 'node:path';
import { tmpdir } from 'node:os';
import { promisify } from 'node:util';
import { XSession } from '../tests/harness/xapp.mjs';
import { titleOf, waitForFirstPage, PATIENCE } from '../tests/app/support/editor-under-x.mjs';

const [exe, document, out] = process.argv.slice(2);
const session = await XSession.start({ bus: false });
const work = mkdtempSync(join(tmpdir(), 'lumipen-screenshot-'));
try {
  const file = join(work, basename(document));
  copyFileSync(document, file);
  const app = session.launch(exe, [file], { cwd: work, env: { GTK_USE_PORTAL: '0' } });
  try {
    const wid = await session.waitForWindow(/Lumipen$/, PATIENCE);
    await session.waitForTitle(wid, titleOf(basename(file)), PATIENCE);
    await waitForFirstPage(session, wid);
    await promisify(execFile)('import', ['-window', wid, out], { env: { ...process.env, ...session.env } });
  } catch (error) {
    throw new Error(`${error.message}\n--- application output ---\n${app.output()}`);
  }
} finally {
  await session.stop();
  rmSync(work, { recursive: true, force: true });
}
