// The fidelity census: opens each document with the page's repairs and the patched engine in
// headless chromium, runs the load check, exports it as Save does and runs the save check, and
// prints per document what each check found missing (section and the missing characters) and
// which structures (structure-count.js) the export holds fewer or more of than the package read.
// Not a test: run by hand, prints one JSON line per document.
//   LUMIPEN_PAGE_DIR=build/page LUMIPEN_BENCH_DIR=<folder> node tests/page/support/structure-census.mjs /bench/a.docx ...
//   (documents under /bench/ come from LUMIPEN_BENCH_DIR, /fixtures/ from tests/fixtures, and
//   /templates/ from the page folder; make-fidelity-cases.py writes the census's own cases)
import fs from 'node:fs';
import { openHarness } from './engine-harness.mjs';
import { startEngine } from './engine-page.mjs';

const counter = fs.readFileSync(new URL('./structure-count.js', import.meta.url), 'utf8');
const h = await openHarness();
try {
  for (const url of process.argv.slice(2)) {
    const page = await h.newPage();
    await page.addScriptTag({ content: counter });
    let line;
    try {
      await startEngine(page, { url, watch: 300000, prepare: true });
      line = await page.evaluate(async () => {
        const I = await import('/js/integrity.js');
        const P = await import('/js/integrity/package-content.js');
        const D = await import('/js/integrity/document-content.js');
        const eng = window.__eng;
        const outcome = await eng.loadOutcome;
        if (!outcome.ok) return { load: `failed: ${outcome.error}` };
        // The characters of `a` that `b` lacks, per section (white space never counts).
        const missing = (a, b) => {
          const out = {};
          for (const [section, text] of Object.entries(a.sections)) {
            const left = new Map();
            for (const c of (b.sections[section] || '').replace(/\s/g, '')) left.set(c, (left.get(c) || 0) + 1);
            let lost = '';
            for (const c of text.replace(/\s/g, '')) {
              if (left.get(c)) left.set(c, left.get(c) - 1);
              else lost += c;
            }
            if (lost) out[section] = lost.slice(0, 60);
          }
          for (const key of ['noteRefs', 'images', 'tables']) if ((a[key] || 0) > (b[key] || 0)) out[key] = `${a[key]} -> ${b[key] || 0}`;
          return out;
        };
        const asRead = await P.readPackageContent(eng.bytes);
        const held = D.engineDocumentContent(eng.sd);
        const check = await I.checkLoadedDocument(eng.sd, eng.bytes);
        const result = { load: check.lossy ? { lossy: missing(asRead, held) } : 'ok' };
        const before = await window.countStructures(eng.prepared ? new Uint8Array(await eng.prepared.arrayBuffer()) : eng.bytes);
        try {
          const saved = await I.exportChecked(eng.sd, { original: eng.file, dirty: true });
          const bytes = new Uint8Array(await saved.blob.arrayBuffer());
          result.save = saved.lossy ? { lossy: missing(held, await P.readPackageContent(bytes)) } : 'ok';
          const after = await window.countStructures(bytes);
          const changed = {};
          const kinds = new Set([...Object.keys(before), ...Object.keys(after)]);
          for (const kind of kinds) {
            const keys = new Set([...Object.keys(before[kind] || {}), ...Object.keys(after[kind] || {})]);
            for (const k of keys) {
              const a = before[kind]?.[k] || 0;
              const b = after[kind]?.[k] || 0;
              if (a !== b) changed[`${kind}: ${k}`] = `${a} -> ${b}`;
            }
          }
          result.structures = changed;
        } catch (e) {
          result.save = `failed: ${e.name}: ${e.message}`.slice(0, 300);
        }
        return result;
      });
    } catch (e) {
      line = { error: String(e).slice(0, 300) };
    }
    console.log(JSON.stringify({ document: url, ...line }));
    await page.close();
  }
} finally {
  await h.close();
}
