// A document set in Calibri has as many pages in the editor as in LibreOffice on the same
// machine: both draw it with Carlito, Calibri's metric twin (fonts-crosextra-carlito), so lines
// break at the same words. The editor's pages are counted on its own printout (the real editor
// under Xvfb, printed to a PDF through the print dialog), LibreOffice's on its PDF export; each
// PDF names the face its text was drawn with.
//
// Line heights are a known difference of the engine: it makes a line 1.15 x the size high
// whatever the face (times N/240 for an "auto" spacing of N), where word processors take the
// face's own line height, 1.22 x the size for Calibri. Its pages hold about 5% more lines: the
// single-spaced document below still fits the same number of pages (its last page has room),
// the one at 1.08, the spacing word processors write by default, does not yet.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';
import { waitFor } from '../harness/xapp.mjs';
import { EXE, useXSession, scenarioFolder, titleOf } from '../app/support/editor-under-x.mjs';

const execFileP = promisify(execFile);
const MAKE_DOCUMENT = new URL('./make-calibri-document.py', import.meta.url).pathname;
// LibreOffice's first start and the editor's load and print are slow on a busy 2-core machine.
const PATIENCE = { timeout: 600_000 };

let session;
useXSession((started) => { session = started; });

async function pdfPages(pdf) {
  const { stdout } = await execFileP('pdfinfo', [pdf]);
  return Number(/^Pages:\s+(\d+)/m.exec(stdout)[1]);
}

// The base names of the faces a PDF embeds ("ABCDEF+Carlito-Bold" -> "Carlito-Bold").
async function pdfFaces(pdf) {
  const { stdout } = await execFileP('pdffonts', [pdf]);
  return stdout.split('\n').slice(2).filter(Boolean).map((line) => line.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, ''));
}

async function libreOfficePages(work, docx) {
  const out = join(work, 'libreoffice');
  mkdirSync(out, { recursive: true });
  await execFileP('soffice', [`-env:UserInstallation=file://${join(work, 'lo-profile')}`, '--headless',
    '--convert-to', 'pdf', '--outdir', out, docx], { timeout: PATIENCE.timeout, env: { ...process.env, HOME: session.home } });
  const pdf = join(out, basename(docx).replace(/\.docx$/, '.pdf'));
  return { pages: await pdfPages(pdf), faces: await pdfFaces(pdf) };
}

// Opens the document in the editor and prints it to <name>.pdf with "Print to File".
async function editorPages(work, docx) {
  const name = basename(docx, '.docx');
  const app = session.launch(EXE, [docx], { cwd: work, env: { GTK_USE_PORTAL: '0', WEBSHELL_CONSOLE_TO_STDOUT: '1' } });
  try {
    const wid = await session.waitForNewWindow(/Lumipen$/, [], PATIENCE);
    await session.waitForTitle(wid, titleOf(`${name}.docx`), PATIENCE);
    // The open's timing line comes once the engine has laid the document out.
    await waitFor(() => /lumipen-timing \{"flow":"open"/.test(app.output()), { ...PATIENCE, what: 'the open' });
    const known = await session.visibleWindows();
    await session.key(wid, 'ctrl+p');
    const dialog = await session.waitForNewWindow(/^Print$/, known, PATIENCE);
    // "Print to File" is the only printer row here; select it, then Print (the default button).
    await session.click(dialog, 100, 86);
    await session.key(dialog, 'Return');
    const pdf = await waitFor(() => [join(work, `${name}.pdf`), join(session.home, `${name}.pdf`)]
      .find((path) => existsSync(path) && /%%EOF\s*$/.test(readFileSync(path, 'latin1'))),
    { ...PATIENCE, what: `${name}.pdf` });
    const printed = [...app.output().matchAll(/lumipen-timing (\{"flow":"print".*\})/g)].at(-1);
    return { pages: await pdfPages(pdf), faces: await pdfFaces(pdf), laidOut: printed && JSON.parse(printed[1]).facts.pages };
  } catch (error) {
    throw new Error(`${error.message}\n--- application output ---\n${app.output()}`);
  } finally {
    app.kill('SIGKILL');
    await app.exited;
  }
}

const CASES = [
  { spacing: 'single', line: 240 },
  { spacing: '1.08', line: 259, todo: 'the engine makes lines 1.15 x the size high, not the face\'s own line height' },
];

for (const { spacing, line, todo } of CASES) {
  test(`a Calibri document of several pages, ${spacing} spaced, has as many pages in the editor as in LibreOffice`, { todo }, async () => {
    const work = scenarioFolder(session);
    const docx = join(work, `calibri-${line}.docx`);
    await execFileP('python3', [MAKE_DOCUMENT, docx, String(line)]);

    const office = await libreOfficePages(work, docx);
    const editor = await editorPages(work, docx);
    console.log(`${spacing}: pages: editor ${editor.pages} (laid out ${editor.laidOut}), LibreOffice ${office.pages}`);

    assert.ok(office.faces.includes('Carlito'), `LibreOffice drew the text with ${office.faces}`);
    assert.ok(editor.faces.includes('Carlito'), `the editor drew the text with ${editor.faces}`);
    assert.ok(office.pages >= 5, `LibreOffice laid the document out on ${office.pages} pages`);
    assert.equal(editor.laidOut, editor.pages, 'one sheet per page the editor laid out');
    assert.equal(editor.pages, office.pages);
  });
}
