// The whole-document check, the repairs and the ZIP bounds with the real engine in headless
// chromium. A loss the engine does not make on its own is injected: at load by taking the
// content out of what the engine holds, at save by a test double of its export that drops the
// content from the package it wrote. Fixtures: tests/fixtures/make-fixtures.py.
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

async function open(fixture) {
  const page = await h.newPage();
  await startEngine(page, { fixture, prepare: true });
  await waitReady(page);
  return page;
}

const PART_NAMES = { headers: 'headers', footers: 'footers', footnotes: 'footnotes', comments: 'comments', textboxes: 'text boxes' };

// Each kind of content held outside the body text: how the engine loses it at load (taken out of
// what it holds) and how an export loses it (the part's XML with some text gone).
const CONTENT_CASES = [
  {
    fixture: 'header-text.docx',
    section: 'headers',
    dropAtLoad: 'for (const k of Object.keys(c.headers)) c.headers[k] = { type: "doc", content: [{ type: "paragraph" }] };',
    part: 'word/header1.xml',
    drop: ['Harbour office, internal', ''],
  },
  {
    fixture: 'footer-text.docx',
    section: 'footers',
    dropAtLoad: 'for (const k of Object.keys(c.footers)) c.footers[k] = { type: "doc", content: [{ type: "paragraph" }] };',
    part: 'word/footer1.xml',
    drop: ['Printed by the ledger desk', ''],
  },
  {
    fixture: 'footnote-text.docx',
    section: 'footnotes',
    dropAtLoad: 'c.footnotes = c.footnotes.map((n) => ({ ...n, content: [] }));',
    part: 'word/footnotes.xml',
    drop: [' Counted at low tide by the night watch.', ''],
  },
  {
    fixture: 'comment-text.docx',
    section: 'comments',
    dropAtLoad: 'c.comments = [];',
    part: 'word/comments.xml',
    drop: ['Check this figure against the ledger', ''],
  },
  {
    fixture: 'text-box.docx',
    section: 'textboxes',
    dropAtLoad: 'dropShapes();',
    part: 'word/document.xml',
    // One paragraph of the box, in both of its copies.
    drop: ['South pier: customs', ''],
  },
  {
    fixture: 'flowchart.docx',
    section: 'textboxes',
    dropAtLoad: 'dropShapes();',
    part: 'word/document.xml',
    // A single short line of one shape: no share of the document's text is small enough to pass.
    drop: ['and note the tonnage', ''],
  },
];

for (const c of CONTENT_CASES) {
  test(`${c.fixture}: text only in ${c.section} is checked at load and at save`, async () => {
    const page = await open(c.fixture);
    const r = await page.evaluate(async ({ dropAtLoad, part, drop }) => {
      const I = await import('/js/integrity.js');
      const { rewriteZip } = await import('/js/package/zip-write.js');
      const sd = window.__eng.sd;
      const bytes = window.__eng.bytes;
      const whole = await I.checkLoadedDocument(sd, bytes);
      const pkg = await I.readPackageContent(bytes);

      // Save: the engine's export with the text gone from the part.
      const exportDocx = sd.export.bind(sd);
      sd.export = async (options) => {
        const zip = await I.readZip(new Uint8Array(await (await exportDocx(options)).arrayBuffer()));
        const xml = await zip.readText(part);
        if (!xml.includes(drop[0])) throw new Error(`the export holds no "${drop[0]}" in ${part}`);
        return new Blob([rewriteZip(zip, { replace: new Map([[part, xml.split(drop[0]).join(drop[1])]]) })]);
      };
      const saved = await I.exportChecked(sd, { original: window.__eng.file, dirty: true });
      sd.export = exportDocx;

      // Load: the engine without the content.
      const c = sd.activeEditor.converter;
      const dropShapes = () => {
        const { state } = sd.activeEditor;
        const tr = state.tr;
        const shapes = [];
        state.doc.descendants((n, pos) => {
          if (/shape|passthrough/i.test(n.type.name)) shapes.push([pos, n.nodeSize]);
        });
        for (const [pos, size] of shapes.reverse()) tr.delete(pos, pos + size);
        sd.activeEditor.view.dispatch(tr);
      };
      new Function('c', 'dropShapes', dropAtLoad)(c, dropShapes);
      const lost = await I.checkLoadedDocument(sd, bytes);
      return {
        whole,
        pkgText: pkg.sections,
        saved: { lossy: saved.lossy, lostIn: saved.comparison.lostIn },
        savedNamed: I.describeMissing(saved.comparison.missing),
        lost,
        lostNamed: I.describeMissing(lost.missing),
      };
    }, c);
    await page.close();
    assert.ok(r.pkgText[c.section].replace(/\s/g, '').length > 0, `the fixture has text in ${c.section}`);
    assert.equal(r.whole.lossy, false, JSON.stringify(r.whole));
    assert.deepEqual(r.saved, { lossy: true, lostIn: [c.section] });
    assert.equal(r.lost.lossy, true);
    assert.deepEqual(r.lost.lostIn, [c.section]);
    // Each refusal names the part and the first text missing there: at save the paragraph the
    // export lost, at load (the whole part gone) the part's first paragraph.
    const part = PART_NAMES[c.section];
    assert.equal(r.savedNamed, `${part}: "${c.drop[0].trim()}"`);
    const first = r.pkgText[c.section].split('\n').find((line) => line.trim()).trim();
    assert.equal(r.lostNamed, `${part}: "${first}"`);
  });
}

// Pictures and tables count by number: an export without one is lossy even where no text goes.
for (const [fixture, pattern, key] of [
  ['picture.docx', /<w:drawing>[\s\S]*?<\/w:drawing>/, 'imagesLost'],
  ['fields.docx', /<w:tbl>[\s\S]*?<\/w:tbl>/, 'tablesLost'],
]) {
  test(`${fixture}: an export without its ${key === 'imagesLost' ? 'picture' : 'table'} is lossy`, async () => {
    const page = await open(fixture);
    const r = await page.evaluate(async (source) => {
      const I = await import('/js/integrity.js');
      const { rewriteZip } = await import('/js/package/zip-write.js');
      const sd = window.__eng.sd;
      const exportDocx = sd.export.bind(sd);
      sd.export = async (options) => {
        const zip = await I.readZip(new Uint8Array(await (await exportDocx(options)).arrayBuffer()));
        const xml = await zip.readText('word/document.xml');
        const dropped = xml.replace(new RegExp(source), '');
        if (dropped === xml) throw new Error('nothing to drop');
        return new Blob([rewriteZip(zip, { replace: new Map([['word/document.xml', dropped]]) })]);
      };
      const { comparison } = await I.exportChecked(sd, { original: window.__eng.file, dirty: true });
      return comparison;
    }, pattern.source);
    await page.close();
    assert.equal(r.lossy, true);
    assert.equal(r[key], 1);
  });
}

test('text boxes held twice (shape and fallback) count once, on both sides', async () => {
  const page = await open('flowchart.docx');
  const r = await page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    return { pkg: (await I.readPackageContent(window.__eng.bytes)).sections.textboxes, engine: I.engineDocumentContent(window.__eng.sd).sections.textboxes };
  });
  await page.close();
  for (const text of [r.pkg, r.engine]) {
    assert.equal(text.split('Record the hull number').length, 2, text);
    assert.equal(text.split('and note the tonnage').length, 2, text);
  }
});

// Each rewrite before load: the engine holds the package's own text, an edit saves in place
// (nothing lost), and the saved package opens again with the same text.
for (const [fixture, repair] of [
  ['empty-sectpr.docx', 'empty section properties'],
  ['prefix-ns.docx', 'namespace prefixes'],
  ['renamed-main.docx', 'main part location'],
  ['no-styles.docx', 'missing styles part'],
  ['bare-minimum.docx', 'missing styles part'],
]) {
  test(`${fixture}: repaired (${repair}), opens with its text, saves, and opens again`, async () => {
    const page = await open(fixture);
    const first = await page.evaluate(async () => {
      const I = await import('/js/integrity.js');
      const repaired = await I.repairPackage(window.__eng.bytes);
      const check = await I.checkLoadedDocument(window.__eng.sd, window.__eng.bytes);
      // Every part of the repaired package is well-formed XML.
      const wellFormed = await I.validatePackage(repaired.bytes).then(() => true, (e) => e.message);
      return { repairs: repaired.repairs, wellFormed, check, text: (await I.readPackageText(window.__eng.bytes)).text };
    });
    assert.deepEqual(first.repairs, [repair]);
    assert.equal(first.wellFormed, true);
    assert.equal(first.check.lossy, false, JSON.stringify(first.check));
    assert.ok(first.check.total > 20);
    await typeAtEnd(page, ' Added walrus');
    const saved = await page.evaluate(async () => {
      const I = await import('/js/integrity.js');
      const { blob, lossy } = await I.exportChecked(window.__eng.sd, { original: window.__eng.file, dirty: true });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      return { lossy, base64: btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join('')) };
    });
    assert.equal(saved.lossy, false);
    await page.close();

    // The saved package in a fresh page.
    const again = await h.newPage();
    const r = await again.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
      window.__saved = bytes;
      return true;
    }, saved.base64);
    assert.ok(r);
    await again.evaluate(async () => {
      const E = await import('/js/engine.js');
      const I = await import('/js/integrity.js');
      const file = new File([window.__saved], 'saved.docx', { type: (await import('/js/docx.js')).DOCX_MIME });
      window.__eng = { ready: 0, bytes: window.__saved };
      window.__eng.sd = new window.SuperDoc(
        E.buildEngineConfig({ container: document.querySelector('.doc-editor'), doc: await I.prepareForEngine(file), customButtons: [], onReady: () => window.__eng.ready++, onEditorUpdate: () => {} }),
      );
    });
    await waitReady(again);
    const reopened = await again.evaluate(async () => {
      const I = await import('/js/integrity.js');
      return {
        repairs: (await I.repairPackage(window.__saved)).repairs,
        check: await I.checkLoadedDocument(window.__eng.sd, window.__saved),
        text: I.engineDocumentText(window.__eng.sd).text,
      };
    });
    await again.close();
    assert.deepEqual(reopened.repairs, [], 'the saved package needs no repair');
    assert.equal(reopened.check.lossy, false, JSON.stringify(reopened.check));
    const words = (t) => t.replace(/\s+/g, ' ').trim();
    assert.equal(words(reopened.text), words(first.text + ' Added walrus'));
  });
}

// The styles part added before load changes nothing in the document: the package loads as the
// same model as without it, on as many pages (the text is sized at 10 pt, the size of a package
// without styles, instead of the engine's own default).
test('no-styles.docx: the same model with the added styles part as without it', async () => {
  const shown = async (prepare) => {
    const page = await h.newPage();
    await startEngine(page, { fixture: 'no-styles.docx', prepare });
    await waitReady(page);
    await page.waitForFunction(() => (window.__eng.sd.activeEditor.presentationEditor?.getLayoutSnapshot?.()?.layout?.pages?.length ?? 0) > 0);
    const r = await page.evaluate(() => {
      const editor = window.__eng.sd.activeEditor;
      const ids = new Map();
      const stable = (v) => JSON.stringify(v).replace(/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/g, (id) => {
        if (!ids.has(id)) ids.set(id, `id${ids.size}`);
        return ids.get(id);
      });
      return { doc: stable(editor.getJSON()), pages: editor.presentationEditor.getLayoutSnapshot().layout.pages.length };
    });
    await page.close();
    return r;
  };
  const repaired = await shown(true);
  const asRead = await shown(false);
  // Block revision counters count transactions at load, not content.
  const content = (doc) => doc.replace(/"sdBlockRev":\d+/g, '"sdBlockRev":n');
  assert.equal(content(repaired.doc), content(asRead.doc));
  assert.equal(repaired.pages, asRead.pages);
});

test('the original file is untouched by a repair: the check reads it as given', async () => {
  const page = await h.newPage();
  const r = await page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    const bytes = new Uint8Array(await (await fetch('/fixtures/renamed-main.docx')).arrayBuffer());
    const copy = bytes.slice();
    const file = new File([bytes], 'renamed-main.docx');
    const prepared = await I.prepareForEngine(file);
    const zip = await I.readZip(new Uint8Array(await prepared.arrayBuffer()));
    const untouched = copy.every((b, i) => b === bytes[i]);
    const unrepaired = await I.prepareForEngine(new File([await (await fetch('/fixtures/normal.docx')).arrayBuffer()], 'n.docx'));
    return { untouched, names: zip.names, mainPart: await I.findMainPartName(zip), same: prepared !== file, normalPassedThrough: unrepaired.name === 'n.docx' && unrepaired.size === (await (await fetch('/fixtures/normal.docx')).arrayBuffer()).byteLength };
  });
  await page.close();
  assert.equal(r.untouched, true);
  assert.equal(r.mainPart, 'word/document.xml');
  assert.ok(r.names.includes('word/_rels/document.xml.rels'));
  assert.ok(!r.names.includes('word/main.xml'));
  assert.equal(r.normalPassedThrough, true);
});

test('an export whose numbering uses an undeclared prefix is repaired into a well-formed save', async () => {
  const page = await open('local-ns-numbering.docx');
  const r = await page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    const { rewriteZip } = await import('/js/package/zip-write.js');
    const sd = window.__eng.sd;
    const exportDocx = sd.export.bind(sd);
    // The engine's export with the numbering written as 1.38.0 was seen to write it: the
    // extension attribute kept, the declaration of its prefix lost.
    sd.export = async (options) => {
      const zip = await I.readZip(new Uint8Array(await (await exportDocx(options)).arrayBuffer()));
      const numbering = (await zip.readText('word/numbering.xml')).replace(/\sxmlns:w15="[^"]*"/g, '');
      return new Blob([rewriteZip(zip, { replace: new Map([['word/numbering.xml', numbering]]) })]);
    };
    const raw = await sd.export({ exportType: 'docx', triggerDownload: false });
    let rawCheck = 'accepted';
    try {
      await I.validatePackage(new Uint8Array(await raw.arrayBuffer()));
    } catch (e) {
      rawCheck = e.message;
    }
    const saved = await I.exportChecked(sd, { original: window.__eng.file, dirty: true });
    const zip = await I.readZip(new Uint8Array(await saved.blob.arrayBuffer()));
    const numbering = await zip.readText('word/numbering.xml');
    return { rawCheck, repairedParts: saved.repairedParts, lossy: saved.lossy, numbering, content: await I.validatePackage(new Uint8Array(await saved.blob.arrayBuffer())).then((c) => c.text) };
  });
  await page.close();
  assert.match(r.rawCheck, /word\/numbering\.xml is not well-formed/);
  assert.deepEqual(r.repairedParts, ['word/numbering.xml']);
  assert.equal(r.lossy, false);
  assert.match(r.numbering, /xmlns:w15="http:\/\/schemas\.microsoft\.com\/office\/word\/2012\/wordml"/);
  assert.match(r.content, /Item 3/);
});

test('ZIP bombs are refused from their sizes, before the engine or the repairs inflate them', async () => {
  const page = await h.newPage();
  const r = await page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    const out = {};
    for (const name of ['zip-bomb.docx', 'zip-bomb-lying.docx']) {
      const file = new File([await (await fetch(`/fixtures/${name}`)).arrayBuffer()], name);
      try {
        await I.prepareForEngine(file);
        out[name] = 'opened';
      } catch (e) {
        out[name] = { name: e.name, bound: e.bound, message: e.message };
      }
    }
    return out;
  });
  await page.close();
  const honest = r['zip-bomb.docx'];
  assert.equal(honest.name, 'ZipError');
  assert.equal(honest.bound, true);
  assert.match(honest.message, /word\/document\.xml would inflate \d+-fold to 64 MB/);
  // Declares 2 kB, holds 64 MB: inflating stops at the declared size.
  const lying = r['zip-bomb-lying.docx'];
  assert.equal(lying.bound, true);
  assert.match(lying.message, /word\/document\.xml inflates to more than its declared 2048 bytes/);
});

// Structures count like text: an export that keeps every character but loses a bookmark, a
// tracked insertion or a paragraph's numbering is lossy, and the refusal names what fell.
const STRUCTURE_CASES = [
  [/<w:bookmarkStart\b[^>]*\/>/, 'bookmarks in the body text: 39 of 40'],
  [/<w:ins\b[^>]*>([\s\S]*?)<\/w:ins>/, 'tracked inserted characters in the body text: 351 of 360'],
  [/<w:numPr>[\s\S]*?<\/w:numPr>/, 'numbered paragraphs in the body text: 79 of 80'],
];

test('long-mixed.docx: an export without one bookmark, tracked insertion or numbering is lossy, and named', async () => {
  const page = await open('long-mixed.docx');
  const named = await page.evaluate(async (cases) => {
    const I = await import('/js/integrity.js');
    const { rewriteZip } = await import('/js/package/zip-write.js');
    const sd = window.__eng.sd;
    const exportDocx = sd.export.bind(sd);
    const out = [];
    for (const [source] of cases) {
      sd.export = async (options) => {
        const zip = await I.readZip(new Uint8Array(await (await exportDocx(options)).arrayBuffer()));
        const xml = await zip.readText('word/document.xml');
        const dropped = xml.replace(new RegExp(source), '$1');
        if (dropped === xml) throw new Error(`nothing matches ${source}`);
        return new Blob([rewriteZip(zip, { replace: new Map([['word/document.xml', dropped]]) })]);
      };
      const { lossy, comparison } = await I.exportChecked(sd, { original: window.__eng.file, dirty: true });
      out.push({ lossy, named: I.describeMissing(comparison.missing) });
    }
    sd.export = exportDocx;
    return out;
  }, STRUCTURE_CASES.map(([pattern, expected]) => [pattern.source, expected]));
  await page.close();
  assert.deepEqual(named, STRUCTURE_CASES.map(([, expected]) => ({ lossy: true, named: expected })));
});

test('run-formatting.docx: bold the engine does not hold is a loss at load', async () => {
  const page = await open('run-formatting.docx');
  const r = await page.evaluate(async () => {
    const I = await import('/js/integrity.js');
    const sd = window.__eng.sd;
    const whole = await I.checkLoadedDocument(sd, window.__eng.bytes);
    const { state } = sd.activeEditor;
    sd.activeEditor.view.dispatch(state.tr.removeMark(0, state.doc.content.size, state.schema.marks.bold));
    const lost = await I.checkLoadedDocument(sd, window.__eng.bytes);
    return { whole: whole.lossy, lost: lost.lossy, named: I.describeMissing(lost.missing) };
  });
  await page.close();
  assert.deepEqual(r, { whole: false, lost: true, named: 'bold characters in the body text: 0 of 12' });
});
