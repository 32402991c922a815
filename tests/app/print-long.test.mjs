// The real editor under Xvfb prints the 100-page benchmark document to a PDF file through the
// print dialog: every page of the document is on paper, one sheet each, with its text (no sheet
// left blank because its page was not painted yet).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { XSession, waitFor } from '../harness/xapp.mjs';

const EXE = process.env.LUMIPEN_EXE;
const DOCUMENT = new URL('../../bench/documents/doc100.docx', import.meta.url).pathname;
// The 100-page document takes a long time to load and print on a busy 2-core machine.
const PATIENCE = { timeout: 600_000 };
const PAGES = 100;

let session;

before(async () => {
  assert.ok(EXE, 'LUMIPEN_EXE must name the lumipen executable');
  session = await XSession.start({ bus: true });
});

after(async () => {
  if (process.env.XAPP_ECHO) for (const app of session?.apps ?? []) process.stderr.write(app.output());
  await session?.stop();
});

async function visibleWindows() {
  try {
    return (await session.x('xdotool', ['search', '--onlyvisible', '--name', ''])).split('\n').filter(Boolean);
  } catch (_) {
    return [];
  }
}

async function waitForNewWindow(title, known) {
  return waitFor(async () => {
    for (const wid of await visibleWindows()) {
      if (known.includes(wid)) continue;
      try {
        if (title.test(await session.windowTitle(wid))) return wid;
      } catch (_) {
        // gone meanwhile
      }
    }
    return null;
  }, { ...PATIENCE, what: `a new window titled ${title}` });
}

test('printing the 100-page document to a file gives 100 sheets, each with its text', async () => {
  const work = join(session.dir, 'print-long');
  mkdirSync(work);
  const file = join(work, 'doc100.docx');
  copyFileSync(DOCUMENT, file);
  const app = session.launch(EXE, [file], { cwd: work, env: { GTK_USE_PORTAL: '0' } });
  const wid = await waitForNewWindow(/Lumipen$/, []);
  await session.waitForTitle(wid, /^doc100\.docx \u2014 Lumipen$/, PATIENCE);

  const known = await visibleWindows();
  await session.key(wid, 'ctrl+p');
  const dialog = await waitForNewWindow(/^Print$/, known);
  // "Print to File" is the only printer row here; select it, then Print (the default button).
  await session.click(dialog, 100, 86);
  await session.key(dialog, 'Return');
  const pdf = await waitFor(() => [join(work, 'doc100.pdf'), join(session.home, 'doc100.pdf')]
    .find((path) => existsSync(path) && /%%EOF\s*$/.test(readFileSync(path, 'latin1'))),
  { ...PATIENCE, what: 'doc100.pdf' });
  app.kill('SIGKILL');
  await app.exited;

  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const sheets = Number(/^Pages:\s+(\d+)$/m.exec(info)[1]);
  const words = [];
  for (let n = 1; n <= sheets; n++) {
    const text = execFileSync('pdftotext', ['-f', `${n}`, '-l', `${n}`, pdf, '-'], { encoding: 'utf8' });
    words.push(text.split(/\s+/).filter(Boolean).length);
  }
  const blank = words.flatMap((count, index) => (count < 20 ? [index + 1] : []));
  assert.deepEqual({ sheets, blank }, { sheets: PAGES, blank: [] }, `words per sheet: ${words.join(' ')}`);
});
