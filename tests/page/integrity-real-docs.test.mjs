// Documents as other producers write them, with the real engine in headless chromium: each opens
// whole (the check after load finds nothing missing), takes an edit and saves whole (the export
// check finds nothing missing, and the saved package holds everything the original held), and a
// real loss in it is still found. Fixtures: tests/fixtures/make-real-docs.py --fixtures (the
// wider corpus it writes is surveyed with tests/page/support/corpus-survey.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openHarness } from './support/engine-harness.mjs';
import { startEngine, waitReady, typeAtEnd } from './support/engine-page.mjs';

let h;
before(async () => {
  h = await openHarness();
});
after(async () => {
  await h?.close();
});

// One row per document that was refused, or opened protected, while the engine kept it whole.
// damage: a real loss made in the engine after the load (a node-type test and the text it
// names), and what the check after load must then name.
const CASES = [
  {
    // The engine fills a row's grid with cells of its own, which its export leaves out: the save
    // was refused ("table cells in the body text: 7 of 9").
    fixture: 'real-grid-before.docx',
  },
  {
    // A phonetic guide and custom XML markup are kept as their XML: the load was protected
    // ("body text: "みなと港"", "body text: "Manifest held by the clerk"").
    fixture: 'real-kept-as-xml.docx',
    damage: { node: 'passthrough', missing: 'body text: "Port of みなと港"' },
  },
  {
    // The empty, styled paragraphs of cells that continue a vertical merge: the load was
    // protected ('paragraphs in style "Caption" in the body text: 0 of 2').
    fixture: 'real-merged-styled.docx',
  },
  {
    // Every namespace under a generated prefix: the picture was not read ("pictures: 0 of 1").
    fixture: 'real-other-prefixes.docx',
    damage: { node: 'image', missing: 'pictures: 0 of 1' },
  },
  {
    // Inline content controls with empty properties (<w:sdtPr/>): the engine dropped them with
    // their text, and the load was protected ("body text: "Vessel: Northern Star registered…"").
    fixture: 'real-empty-sdt-properties.docx',
    damage: { node: 'structuredContent', missing: 'body text: "Vessel: Northern Star registered at Lei…"' },
  },
];

for (const c of CASES) {
  test(`${c.fixture} opens, saves and reopens whole`, async () => {
    const page = await h.newPage();
    await startEngine(page, { fixture: c.fixture, prepare: true });
    await waitReady(page);
    const loaded = await page.evaluate(async () => {
      const I = await import('/js/integrity.js');
      const check = await I.checkLoadedDocument(window.__eng.sd, window.__eng.bytes);
      return I.describeMissing(check.missing);
    });
    assert.equal(loaded, '', 'nothing missing after load');

    await typeAtEnd(page, ' edited');
    const saved = await page.evaluate(async () => {
      const I = await import('/js/integrity.js');
      const result = await I.exportChecked(window.__eng.sd, { original: window.__eng.file, dirty: true });
      const original = await I.readPackageContent(window.__eng.bytes);
      const exported = await I.readPackageContent(result.bytes);
      return {
        lossy: result.lossy,
        named: I.describeMissing(result.comparison.missing),
        kept: I.describeMissing(I.compareContent(original, exported).missing),
        edited: exported.sections.body.includes('edited'),
      };
    });
    assert.deepEqual(saved, { lossy: false, named: '', kept: '', edited: true });

    if (!c.damage) return;
    const damaged = await page.evaluate(async ({ node }) => {
      const I = await import('/js/integrity.js');
      const ed = window.__eng.sd.activeEditor;
      const found = [];
      ed.state.doc.descendants((n, pos) => {
        if (n.type.name.startsWith(node)) found.push([pos, n.nodeSize]);
      });
      const tr = ed.state.tr;
      for (const [pos, size] of found.reverse()) tr.delete(pos, pos + size);
      ed.view.dispatch(tr);
      const check = await I.checkLoadedDocument(window.__eng.sd, window.__eng.bytes);
      return { found: found.length, lossy: check.lossy, named: I.describeMissing(check.missing) };
    }, c.damage);
    assert.ok(damaged.found > 0, `the engine holds a ${c.damage.node} node`);
    assert.equal(damaged.lossy, true);
    assert.ok(damaged.named.includes(c.damage.missing), damaged.named);
  });
}
