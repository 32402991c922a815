// The real editor under Xvfb prints the 100-page benchmark document to a PDF file through the
// print dialog: every page the engine laid out is on paper, one sheet each, with its text (no
// sheet left blank because its page was not painted yet, and no blank sheet after the last).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/xapp.mjs';
import { readZipEntries } from '../page/support/zip.mjs';
import { EXE, useXSession, scenarioFolder } from './support/editor-under-x.mjs';

const DOCUMENT = new URL('../../bench/documents/doc100.docx', import.meta.url).pathname;
// The 100-page document takes a long time to load and print on a busy 2-core machine.
const PATIENCE = { timeout: 600_000 };

// The words of the document's body, in order, as they come out of pdftotext.
function documentWords() {
  const xml = readZipEntries(readFileSync(DOCUMENT)).get('word/document.xml').toString('utf8');
  const paragraphs = xml.match(/<w:p[ >][\s\S]*?<\/w:p>/g) ?? [];
  return paragraphs
    .map((paragraph) => [...paragraph.matchAll(/<w:t(?: [^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1]).join(''))
    .join(' ')
    .split(/\s+/)
    .filter(Boolean);
}

let session;
useXSession((started) => { session = started; });

// The page's timing line for its print request: how many pages it handed to the print dialog.
function pagesPrinted(output) {
  const line = [...output.matchAll(/lumipen-timing (\{"flow":"print".*\})/g)].at(-1);
  return line ? JSON.parse(line[1]).facts.pages : null;
}

test('printing the 100-page document to a file gives one sheet with text per page of the document', async () => {
  const work = scenarioFolder(session);
  const file = join(work, 'doc100.docx');
  copyFileSync(DOCUMENT, file);
  const app = session.launch(EXE, [file], { cwd: work, env: { GTK_USE_PORTAL: '0', WEBSHELL_CONSOLE_TO_STDOUT: '1' } });
  const wid = await session.waitForNewWindow(/Lumipen$/, [], PATIENCE);
  await session.waitForTitle(wid, /^doc100\.docx \u2014 Lumipen$/, PATIENCE);

  const known = await session.visibleWindows();
  await session.key(wid, 'ctrl+p');
  const dialog = await session.waitForNewWindow(/^Print$/, known, PATIENCE);
  // "Print to File" is the only printer row here; select it, then Print (the default button).
  await session.click(dialog, 100, 86);
  await session.key(dialog, 'Return');
  const pdf = await waitFor(() => [join(work, 'doc100.pdf'), join(session.home, 'doc100.pdf')]
    .find((path) => existsSync(path) && /%%EOF\s*$/.test(readFileSync(path, 'latin1'))),
  { ...PATIENCE, what: 'doc100.pdf' });
  const pages = pagesPrinted(app.output());
  app.kill('SIGKILL');
  await app.exited;

  // The engine lays this document out on 100 pages (as chromium and LibreOffice do) when text is
  // measured with exact glyph advances; what must hold in any case is one sheet per page it laid
  // out.
  assert.ok(pages >= 100, `pages handed to the print dialog: ${pages}`);
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const sheets = Number(/^Pages:\s+(\d+)$/m.exec(info)[1]);
  const words = [];
  for (let n = 1; n <= sheets; n++) {
    // In the order the words were drawn: pdftotext's reading-order analysis joins words of
    // neighbouring table cells and lines.
    const text = execFileSync('pdftotext', ['-raw', '-f', `${n}`, '-l', `${n}`, pdf, '-'], { encoding: 'utf8' });
    words.push(text.split(/\s+/).filter(Boolean));
  }
  const blank = words.flatMap((sheet, index) => (sheet.length === 0 ? [index + 1] : []));
  assert.deepEqual({ sheets, blank }, { sheets: pages, blank: [] },
    `words per sheet: ${words.map((sheet) => sheet.length).join(' ')}`);
  // All of the text: every word of the document printed as often as it occurs (list labels
  // are printed besides).
  const printed = new Map();
  for (const word of words.flat()) printed.set(word, (printed.get(word) ?? 0) + 1);
  for (const word of documentWords()) printed.set(word, (printed.get(word) ?? 0) - 1);
  const missing = [...printed].filter(([, count]) => count < 0);
  assert.deepEqual(missing, [], `words of the document missing from the printout: ${missing.map(([word, count]) => `${word} ${count}`).join(', ')}`);
});
