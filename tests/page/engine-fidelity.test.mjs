// The build's patches that make the engine save what it read, or read what it is given
// (third_party/superdoc/patches/), in headless chromium: each one's document comes out of the
// patched engine whole where the engine npm installed loses part of it or fails, and documents
// the patches do not concern are exported by both engines as the same package.
// Needs the assembled page folder (LUMIPEN_PAGE_DIR), where the patched engine is.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { FIXTURES_DIR, openHarness, ORIGINAL_ENGINE_PAGES, ORIGINAL_HOST as ORIGINAL, PAGE_DIR } from './support/engine-harness.mjs';
import { startEngine, waitReady } from './support/engine-page.mjs';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { deflateRawSync } from 'node:zlib';
import { readZipEntries, readZipRawEntries } from './support/zip.mjs';

const PATCHED = '/__host.html';

let h;
before(async () => {
  assert.ok(PAGE_DIR, 'LUMIPEN_PAGE_DIR must name the assembled page folder (the patched engine)');
  h = await openHarness({ pages: ORIGINAL_ENGINE_PAGES });
});
after(() => h?.close());

// The package one engine exports for a document loaded as it is: { parts: Map(name -> Buffer),
// raw: the package's bytes, exceptions: [message] } (what the engine reported while exporting;
// parts and raw are null when it answered with no package).
async function exported(host, source) {
  const page = await h.newPage({ host });
  try {
    await startEngine(page, source.startsWith('/') ? { url: source } : { fixture: source });
    await waitReady(page, 120000);
    // The export writes the page count the layout found: wait for the whole layout, which a long
    // document finishes after ready (as the app's load does before it saves).
    await page.waitForFunction(() => window.__eng.sd.activeEditor?.presentationEditor?.getLayoutSnapshot?.()?.layout, null, {
      timeout: 120000,
      polling: 100,
    });
    const { b64, exceptions } = await page.evaluate(async () => {
      const sd = window.__eng.sd;
      const exceptions = [];
      sd.on('exception', (p) => exceptions.push(String(p?.error?.message ?? p?.error)));
      const blob = await sd.export({ exportType: 'docx', triggerDownload: false });
      if (!(blob instanceof Blob) || exceptions.length) return { b64: null, exceptions };
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return { b64: btoa(s), exceptions };
    });
    const raw = b64 === null ? null : Buffer.from(b64, 'base64');
    return { parts: raw && readZipEntries(raw), raw, exceptions };
  } finally {
    await page.close();
  }
}

const xml = (result, name) => result.parts?.get(name)?.toString('utf8') ?? '';
const count = (text, pattern) => (text.match(pattern) || []).length;

test('endnote references are exported with their notes', async () => {
  const patched = await exported(PATCHED, 'endnote-ref.docx');
  const original = await exported(ORIGINAL, 'endnote-ref.docx');
  const reference = /<w:endnoteReference w:id="1"\s*\/>/g;
  assert.equal(count(xml(original, 'word/document.xml'), reference), 0, "npm's engine drops the reference");
  assert.equal(count(xml(patched, 'word/document.xml'), reference), 1);
  // The reference sits in a run, before the text that followed it.
  assert.match(xml(patched, 'word/document.xml'), /<w:r>(?:(?!<\/w:r>).)*<w:endnoteReference w:id="1"\s*\/><\/w:r><w:r><w:t xml:space="preserve"> were forty-two/);
  assert.match(xml(patched, 'word/endnotes.xml'), /<w:endnote w:id="1">.*Source: harbour office ledger\./);
  assert.deepEqual(patched.exceptions, []);
});

test('a grid column without a width keeps its column of cells', async () => {
  const cellsPerRow = (result) =>
    [...xml(result, 'word/document.xml').matchAll(/<w:tr\b.*?<\/w:tr>/g)].map((row) => count(row[0], /<w:tc>/g));
  const gridColumns = (result) => count(xml(result, 'word/document.xml'), /<w:gridCol\b/g);
  const patched = await exported(PATCHED, 'grid-column-without-width.docx');
  const original = await exported(ORIGINAL, 'grid-column-without-width.docx');
  assert.deepEqual(cellsPerRow(original), [1, 1], "npm's engine writes one column");
  assert.deepEqual(cellsPerRow(patched), [2, 2]);
  assert.equal(gridColumns(patched), 2);
  // The column that had a width keeps it.
  assert.match(xml(patched, 'word/document.xml'), /<w:gridCol w:w="\d+"\s*\/><w:gridCol w:w="4000"\s*\/>/);
});

test('a comment holding a picture is exported, its picture still related to its media', async () => {
  const original = await exported(ORIGINAL, 'comment-picture.docx');
  assert.ok(original.exceptions.some((e) => /reading 'push'/.test(e)), JSON.stringify(original.exceptions));
  const patched = await exported(PATCHED, 'comment-picture.docx');
  assert.deepEqual(patched.exceptions, []);
  const comments = xml(patched, 'word/comments.xml');
  assert.match(comments, /Photographed at dawn:/);
  const [, id] = /<a:blip r:embed="([^"]+)"/.exec(comments) ?? [];
  assert.ok(id, 'the comment keeps its picture');
  const rels = xml(patched, 'word/_rels/comments.xml.rels');
  const [, target] = new RegExp(`<Relationship Id="${id}"[^>]*Target="([^"]+)"`).exec(rels) ?? [];
  assert.equal(target, 'media/image1.png');
  assert.ok(patched.parts.has('word/media/image1.png'));
});

// How a password is checked in one engine: the decrypted package (base64) or the error code, and
// the SubtleCrypto digests it took.
async function decrypted(host, password) {
  const page = await h.newPage({ host });
  try {
    return await page.evaluate(async (password) => {
      const bytes = new Uint8Array(await (await fetch('/fixtures/encrypted.docx')).arrayBuffer());
      const digest = crypto.subtle.digest;
      let digests = 0;
      crypto.subtle.digest = function (...args) {
        digests++;
        return digest.apply(this, args);
      };
      try {
        const zipper = new window.SuperDoc.DocxZipper();
        await zipper.getDocxData(new Blob([bytes]), false, { password });
        const plain = zipper.decryptedFileData;
        let s = '';
        for (let i = 0; i < plain.length; i += 0x8000) s += String.fromCharCode(...plain.subarray(i, i + 0x8000));
        return { b64: btoa(s), digests };
      } catch (e) {
        return { code: e.code ?? String(e), digests };
      } finally {
        crypto.subtle.digest = digest;
      }
    }, password);
  } finally {
    await page.close();
  }
}

test('a password is checked with one iterated hash, and opens the same package', async () => {
  const fs = await import('node:fs');
  const plain = fs.readFileSync(new URL('../fixtures/normal.docx', import.meta.url)).toString('base64');
  const patched = await decrypted(PATCHED, 'harbour');
  const original = await decrypted(ORIGINAL, 'harbour');
  assert.equal(patched.b64, plain);
  assert.equal(original.b64, plain);
  // encrypted.docx spins 100,000 times: npm's engine spins once per derived key (three keys).
  assert.ok(original.digests > 300000, `npm's engine took ${original.digests} digests`);
  assert.ok(patched.digests > 100000 && patched.digests < 101000, `${patched.digests} digests`);
});

// Random identifiers the engine writes afresh at every export (the document GUID, comment
// paragraph ids), numbered in order of appearance instead, and the creation time it stamps.
function stable(text) {
  const ids = new Map();
  const number = (id) => {
    if (!ids.has(id)) ids.set(id, `id${ids.size}`);
    return ids.get(id);
  };
  return text
    .replace(/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/g, number)
    .replace(/(w1[45]:paraId=")([0-9A-F]{8})"/g, (_, attr, id) => `${attr}${number(id)}"`)
    .replace(/(<dcterms:created\b[^>]*>)[^<]*/g, '$1');
}

// A long mixed document (lists, tables, fields, tracked changes, bookmarks, a footnote, a text
// box, header and footer), a picture, shapes, a comment, tables with a grid from another
// library, and the 100-page document with its tables.
const UNCONCERNED = [
  'long-mixed.docx',
  'picture.docx',
  'flowchart.docx',
  'comment-text.docx',
  'other-library.docx',
  '/bench/doc100.docx',
];

for (const source of UNCONCERNED) {
  test(`${source}: the same exported package as with the engine npm installed`, async () => {
    const patched = await exported(PATCHED, source);
    const original = await exported(ORIGINAL, source);
    assert.deepEqual(patched.exceptions, []);
    assert.deepEqual([...patched.parts.keys()].sort(), [...original.parts.keys()].sort());
    for (const [name, bytes] of patched.parts) {
      if (/\.(xml|rels)$/.test(name)) assert.equal(stable(bytes.toString('utf8')), stable(original.parts.get(name).toString('utf8')), name);
      else assert.ok(bytes.equals(original.parts.get(name)), name);
    }
  });
}

// A part the export neither rewrites nor holds as a picture (the alternative chunk's HTML) is
// copied as the document stored it, compressed bytes and entry time included, where npm's engine
// inflates it and deflates it again as a new entry.
test('an export copies the parts it does not write as they were stored', async () => {
  const source = 'hostile-altchunk.docx';
  const read = readZipRawEntries(readFileSync(path.join(FIXTURES_DIR, source)));
  const patched = await exported(PATCHED, source);
  const original = await exported(ORIGINAL, source);
  const chunk = 'word/chunk.html';
  const entry = (raw) => ({ ...raw.get(chunk), data: raw.get(chunk).data.toString('base64') });
  assert.deepEqual(entry(readZipRawEntries(patched.raw)), entry(read));
  assert.notDeepEqual(entry(readZipRawEntries(original.raw)), entry(read), "npm's engine writes the part anew");
  assert.ok(patched.parts.get(chunk).equals(original.parts.get(chunk)));
});

// The parts the export writes are deflated at the fast level: the same 30 KB of XML take about a
// tenth more bytes than at npm's engine's level 6 (zlib: 2.9 KB at level 1, 2.6 KB at level 6).
test('an export deflates the parts it writes at the fast level', async () => {
  const patched = await exported(PATCHED, 'long-mixed.docx');
  const original = await exported(ORIGINAL, 'long-mixed.docx');
  const body = 'word/document.xml';
  assert.equal(stable(patched.parts.get(body).toString('utf8')), stable(original.parts.get(body).toString('utf8')));
  const [fast, slow] = [patched, original].map((result) => readZipRawEntries(result.raw).get(body).data.length);
  const zlib = (level) => deflateRawSync(patched.parts.get(body), { level }).length;
  assert.ok(fast > slow * 1.05, `patched ${fast} bytes, npm's engine ${slow}`);
  assert.ok(Math.abs(fast - zlib(1)) < Math.abs(fast - zlib(6)), `patched ${fast} bytes, zlib ${zlib(1)} at level 1, ${zlib(6)} at 6`);
});
