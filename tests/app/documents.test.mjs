// The real editor under Xvfb with packages the engine misreads as they are (an empty final
// section, the WordprocessingML namespace under another prefix, the main part under another
// name, content controls with empty properties) or that the checks once took for damaged:
// each opens with its text, an edit is saved in place with Ctrl+S (no save dialog: the
// document is not held for lossy), and the saved file opens again, takes another edit and saves
// in place again with all of its text. Files on disk in a throw-away folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import { waitFor } from '../harness/xapp.mjs';
import { readZipEntries } from '../page/support/zip.mjs';
import { PATIENCE, copyFixture, launchEditor, titleOf, typeAtLineEnd, useXSession } from './support/editor-under-x.mjs';

let session;
useXSession((started) => { session = started; });

// The text of a saved package's body, from whichever part _rels/.rels names.
function bodyText(file) {
  const entries = readZipEntries(readFileSync(file));
  const rels = entries.get('_rels/.rels').toString('utf8');
  const main = /Target="\/?([^"]*)"[^>]*Type="[^"]*officeDocument"|Type="[^"]*officeDocument"[^>]*Target="\/?([^"]*)"/.exec(rels);
  const xml = entries.get(main[1] || main[2]).toString('utf8');
  return [...xml.matchAll(/<(?:\w+:)?t(?:\s[^>]*)?>([^<]*)<\/(?:\w+:)?t>/g)].map((m) => m[1]).join(' ').replace(/\s+/g, ' ');
}

// Edits the open document and saves it with Ctrl+S; answers once the file on disk changed and
// the title shows it saved (a save dialog instead would leave the title marked unsaved).
async function editAndSave(wid, file, word) {
  await typeAtLineEnd(session, wid, word);
  const name = file.split('/').pop();
  await session.waitForTitle(wid, titleOf(name, { dirty: true }), PATIENCE);
  const before = statSync(file).mtimeMs;
  await session.key(wid, 'ctrl+s');
  await session.waitForTitle(wid, titleOf(name), PATIENCE);
  await waitFor(() => statSync(file).mtimeMs !== before, { ...PATIENCE, what: 'the file to be written' });
}

async function quit(app) {
  app.kill('SIGTERM');
  const { code } = await app.waitForExit(30_000);
  assert.equal(code, 0, app.output());
}

const CASES = [
  ['empty-sectpr.docx', ['First paragraph of a document whose section has no properties.', 'Second paragraph, still there after saving.']],
  ['prefix-ns.docx', ['Quarterly report', 'The harbour office counted forty-two ships in March.', 'Revenue rose by seven percent; costs stayed flat.']],
  ['renamed-main.docx', ['Quarterly report', 'The harbour office counted forty-two ships in March.', 'Revenue rose by seven percent; costs stayed flat.']],
  // As LibreOffice writes them: inline content controls with empty properties, and rows that
  // start or end a grid column early (the engine's placeholder cells).
  ['real-empty-sdt-properties.docx', ['Vessel: Northern Star registered at Leith', 'Signed at the harbour.']],
  ['real-grid-before.docx', ['Irregular rows', 'late b', 'late c', 'early a', 'early b', 'After the table.']],
];

for (const [fixture, paragraphs] of CASES) {
  test(`${fixture} opens with its text, saves in place, and the saved file opens and saves again`, async () => {
    const { work, file } = copyFixture(session, fixture);

    const first = await launchEditor(session, file, { cwd: work });
    await editAndSave(first.wid, file, ' Quokkaword');
    await quit(first.app);
    const saved = bodyText(file);
    for (const p of paragraphs) assert.ok(saved.replace(/\s/g, '').includes(p.replace(/\s/g, '')), `${p} in ${saved}`);
    assert.match(saved, /Quokkaword/);

    const second = await launchEditor(session, file, { cwd: work });
    await editAndSave(second.wid, file, ' Wombatword');
    await quit(second.app);
    const again = bodyText(file);
    for (const p of paragraphs) assert.ok(again.replace(/\s/g, '').includes(p.replace(/\s/g, '')), `${p} in ${again}`);
    assert.match(again, /Quokkaword/);
    assert.match(again, /Wombatword/);
  });
}
