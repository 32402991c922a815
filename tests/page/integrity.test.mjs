// Integrity checks (page/js/integrity.js) with the real engine in headless
// chromium: loads that fail, loads that lose content, exports that fail or
// produce damaged packages. Each fixture is a small hand-made package
// (tests/fixtures/make-fixtures.py).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openHarness, PAGE_DIR } from './support/engine-harness.mjs';
import { startEngine, waitReady } from './support/engine-page.mjs';

let h;
before(async () => {
  h = await openHarness();
});
after(async () => {
  await h?.close();
});

// One page for the open checks, as in the application: each open releases the
// previous instance and creates a new one in the same page.
let shared = null;
async function sharedPage() {
  if (!shared || shared.isClosed()) shared = await h.newPage();
  await shared.evaluate(() => window.__eng?.sd?.destroy());
  return shared;
}

// Opens a package as the page does (repaired before load) with the load watchdog, then runs the
// content check against the package as given.
async function openChecked(source, { timeoutMs, pageFixes } = {}) {
  const page = await sharedPage();
  const load = source.startsWith('/') ? { url: source } : { fixture: source };
  await startEngine(page, { ...load, watch: timeoutMs || true, pageFixes, prepare: true });
  const r = await page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    const outcome = await window.__eng.loadOutcome;
    if (!outcome.ok) {
      window.__eng.sd.destroy();
      return { outcome: 'load-failed', error: outcome.error, name: outcome.name };
    }
    const check = await I.checkLoadedDocument(window.__eng.sd, window.__eng.bytes);
    return { outcome: check.lossy ? 'lossy' : 'ok', check };
  });
  return { page, ...r };
}

// What opening each fixture gives, and what saving it unchanged gives.
const FIXTURE_OUTCOMES = {
  'normal.docx': ['ok', 'ok'],
  'three-pages.docx': ['ok', 'ok'], // stored entries
  'local-ns-numbering.docx': ['ok', 'ok'],
  'fields.docx': ['ok', 'ok'], // fields, cross-reference, tracked changes, special characters
  'endnote-ref.docx': ['ok', 'ok'], // references exported by a patch (engine-fidelity.test.mjs)
  'grid-column-without-width.docx': ['ok', 'ok'], // its column kept by a patch
  'comment-picture.docx': ['ok', 'ok'], // exported by a patch
  'rich-comment.docx': ['ok', 'ok'], // a comment of rich paragraphs
  'short-grid.docx': ['ok', 'lossy'], // cells beyond the table's grid dropped on export
  'bare-minimum.docx': ['ok', 'ok'], // repaired before load; unrepaired, its export fails (below)
  'no-styles.docx': ['ok', 'ok'], // repaired before load
  'core-no-dcterms.docx': ['ok', 'ok'], // exported with undeclared prefixes, repaired (below)
  // Misread by the engine as they are, repaired before load.
  'empty-sectpr.docx': ['ok', 'ok'],
  'prefix-ns.docx': ['ok', 'ok'],
  'renamed-main.docx': ['ok', 'ok'],
  // Content outside the body text, held and saved.
  'header-text.docx': ['ok', 'ok'],
  'footer-text.docx': ['ok', 'ok'],
  'footnote-text.docx': ['ok', 'ok'],
  'comment-text.docx': ['ok', 'ok'],
  'text-box.docx': ['ok', 'ok'],
  'flowchart.docx': ['ok', 'ok'],
  'picture.docx': ['ok', 'ok'],
  // Complete documents an earlier check took for lossy.
  'simple-fields.docx': ['ok', 'ok'],
  'field-kinds.docx': ['ok', 'ok'], // each common field kind, simple and complex
  'run-formatting.docx': ['ok', 'ok'], // bold, italic, underline; bold switched off
  'second-body.docx': ['ok', 'ok'],
  'long-mixed.docx': ['ok', 'ok'],
  'other-library.docx': ['ok', 'ok'],
  'nested-hyperlink.docx': ['lossy'],
  'seq-caption.docx': ['lossy'],
  'broken-part.docx': ['load-failed'],
  'broken-main.docx': ['load-failed'],
};

for (const [fixture, [expected, saved]] of Object.entries(FIXTURE_OUTCOMES)) {
  test(`open ${fixture}: ${expected}${saved ? `, save: ${saved}` : ''}`, async () => {
    const r = await openChecked(fixture);
    try {
      assert.equal(r.outcome, expected, JSON.stringify(r));
      if (expected === 'ok') assert.equal(r.check.lost, 0);
      if (expected === 'load-failed') assert.equal(r.name, 'LoadError');
      if (saved) {
        const s = await exportOutcome(r.page);
        assert.equal(s.ok, true, JSON.stringify(s));
        assert.equal(s.lossy ? 'lossy' : 'ok', saved);
      }
    } finally {
      if (r.page.errors.length) await r.page.close(); // start afresh after a stray error
    }
  });
}

const templatesDir = PAGE_DIR && path.join(PAGE_DIR, 'templates');
const templates = templatesDir && fs.existsSync(templatesDir) ? fs.readdirSync(templatesDir).filter((n) => n.endsWith('.docx')) : [];
test('no false alarm on the built-in templates', { skip: templates.length ? false : 'no assembled templates' }, async () => {
  for (const name of templates) {
    // The templates' core properties need the page's namespace correction to export
    // well-formed (see core-no-dcterms.docx below for the engine's own behaviour).
    const r = await openChecked(`/templates/${name}`, { pageFixes: true });
    try {
      assert.equal(r.outcome, 'ok', `${name}: ${JSON.stringify(r)}`);
      assert.ok(r.check.total > 0, `${name} has text`);
      const saved = await exportOutcome(r.page);
      assert.equal(saved.ok, true, `${name} export: ${JSON.stringify(saved)}`);
      assert.equal(saved.lossy, false, `${name} export`);
    } finally {
      if (r.page.errors.length) await r.page.close();
    }
  }
});

test('the main part found through _rels/.rels, whatever its name', async () => {
  const r = await openChecked('renamed-main.docx');
  const text = await r.page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    return I.readPackageText(window.__eng.bytes);
  });
  assert.equal(text.mainPart, 'word/main.xml');
  assert.match(text.text, /forty-two ships/);
});

test('no ready within the time allowed is a failed load', async () => {
  const r = await openChecked('normal.docx', { timeoutMs: 1 });
  assert.equal(r.outcome, 'load-failed');
  assert.match(r.error, /did not open within/);
});

// Types into the loaded document through the keyboard.
async function typeInto(page, text) {
  const box = await page.locator('.superdoc-page').first().boundingBox();
  await page.mouse.click(box.x + 300, box.y + 150);
  await page.keyboard.press('End');
  await page.keyboard.type(text);
  await page.waitForFunction((t) => window.__eng.sd.activeEditor.state.doc.textContent.includes(t), text);
}

async function exportOutcome(page) {
  return page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    const sd = window.__eng.sd;
    try {
      const { blob, lossy, noteRefsLost } = await I.exportChecked(sd, { original: window.__eng.file, dirty: true });
      const zip = await I.readZip(new Uint8Array(await blob.arrayBuffer()));
      return { ok: true, lossy, noteRefsLost, xml: await zip.readText('word/document.xml') };
    } catch (e) {
      return { ok: false, name: e.name, message: e.message };
    }
  });
}

test('export of an edited document passes the checks and holds the edit', async () => {
  const page = await h.newPage();
  await startEngine(page, { fixture: 'normal.docx' });
  await waitReady(page);
  await typeInto(page, ' Walrus 77');
  const r = await exportOutcome(page);
  await page.close();
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.equal(r.lossy, false);
  assert.match(r.xml, /Walrus 77/);
});

test('export that fails inside the engine is a failed save, not the original bytes', async () => {
  const page = await h.newPage();
  await startEngine(page, { fixture: 'bare-minimum.docx' });
  await waitReady(page);
  await typeInto(page, ' Lost edit');
  const r = await exportOutcome(page);
  // Without the engine's exception report, the unchanged bytes alone give it away.
  const bytesOnly = await page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    const blob = await window.__eng.sd.export({ exportType: 'docx', triggerDownload: false });
    const outcomes = [];
    for (const dirty of [true, false]) {
      try {
        await I.validateExport(blob, { original: window.__eng.file, dirty });
        outcomes.push('accepted');
      } catch (e) {
        outcomes.push(e.message);
      }
    }
    const copy = new Blob([await blob.arrayBuffer()]);
    try {
      await I.validateExport(copy, { original: window.__eng.file, dirty: true });
      outcomes.push('accepted');
    } catch (e) {
      outcomes.push(e.message);
    }
    return outcomes;
  });
  await page.close();
  assert.equal(r.ok, false);
  assert.equal(r.name, 'ExportError');
  assert.match(r.message, /could not export/);
  assert.deepEqual(bytesOnly, [
    'the editor returned the unedited document',
    'accepted',
    'the editor returned the unedited document',
  ]);
});

test('an export with undeclared prefixes is repaired into a well-formed package', async () => {
  // Without the page's own correction the engine writes dcterms:created into core properties
  // that do not declare the dcterms and xsi prefixes; the repair after export declares them.
  const page = await h.newPage();
  await startEngine(page, { fixture: 'core-no-dcterms.docx' });
  await waitReady(page);
  await typeInto(page, ' Unsaved words');
  const r = await page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    const raw = await window.__eng.sd.export({ exportType: 'docx', triggerDownload: false });
    let rawCheck = 'accepted';
    try {
      await I.validateExport(raw);
    } catch (e) {
      rawCheck = e.message;
    }
    const saved = await I.exportChecked(window.__eng.sd, { original: window.__eng.file, dirty: true });
    const zip = await I.readZip(new Uint8Array(await saved.blob.arrayBuffer()));
    return { rawCheck, lossy: saved.lossy, repairedParts: saved.repairedParts, core: await zip.readText('docProps/core.xml') };
  });
  await page.close();
  assert.match(r.rawCheck, /damaged .*docProps\/core\.xml is not well-formed/);
  assert.deepEqual(r.repairedParts, ['docProps/core.xml']);
  assert.equal(r.lossy, false);
  assert.match(r.core, /xmlns:dcterms="http:\/\/purl\.org\/dc\/terms\/"/);
});

test('an exported part broken beyond a missing declaration is still refused', async () => {
  const page = await h.newPage();
  await startEngine(page, { fixture: 'normal.docx' });
  await waitReady(page);
  const r = await page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    const { rewriteZip } = await import('/js/package/zip-write.js');
    const sd = window.__eng.sd;
    const exportDocx = sd.export.bind(sd);
    // The engine's export, with a part closed by the wrong name.
    sd.export = async (options) => {
      const zip = await I.readZip(new Uint8Array(await (await exportDocx(options)).arrayBuffer()));
      const styles = (await zip.readText('word/styles.xml')).replace('</w:styles>', '</w:style>');
      return new Blob([rewriteZip(zip, { replace: new Map([['word/styles.xml', styles]]) })]);
    };
    try {
      await I.exportChecked(sd, { original: window.__eng.file, dirty: true });
      return 'saved';
    } catch (e) {
      return `${e.name}: ${e.message}`;
    }
  });
  await page.close();
  assert.match(r, /^ExportError: the exported document is damaged \(word\/styles\.xml is not well-formed/);
});

test('releasing an instance while it loads ends the watch quietly', async () => {
  const page = await h.newPage();
  await startEngine(page, { fixture: 'normal.docx', watch: 2000 });
  const r = await page.evaluate(async () => {
    window.__eng.sd.destroy();
    const outcome = await window.__eng.loadOutcome;
    const answer = await window.__eng.watch.ready;
    return { outcome, answer };
  });
  await page.close();
  assert.equal(r.outcome.ok, true);
  assert.equal(r.answer, false);
});

test('ZIP reader refuses damaged packages', async () => {
  const page = await h.newPage();
  const r = await page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    const good = new Uint8Array(await (await fetch('/fixtures/normal.docx')).arrayBuffer());
    const attempt = async (bytes) => {
      try {
        const zip = await I.readZip(bytes);
        for (const n of zip.names) await zip.readBytes(n);
        return 'read';
      } catch (e) {
        return `${e.name}: ${e.message}`;
      }
    };
    const flipped = good.slice();
    flipped[60] ^= 0xff; // inside the first entry's data
    return {
      good: await attempt(good),
      text: await attempt(new TextEncoder().encode('plain text, not a package')),
      truncated: await attempt(good.slice(0, good.length - 30)),
      flipped: await attempt(flipped),
    };
  });
  await page.close();
  assert.equal(r.good, 'read');
  assert.match(r.text, /^ZipError: not a ZIP package/);
  assert.match(r.truncated, /^ZipError/);
  assert.match(r.flipped, /^ZipError: (checksum mismatch|cannot inflate|wrong size)/);
});
