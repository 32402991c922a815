// Measures, in headless chromium with the real engine, on a large document
// (default: the 100-page benchmark document):
//   - time from creating the instance to ready, and to every page painted
//     (the basis of the load watchdog's timeout);
//   - the cost of the integrity work: added to open (the repairs before load,
//     prepareForEngine, and checkLoadedDocument over every section) and to
//     save (the repair after export and validateExport with the whole-document
//     comparison, as exportChecked runs them after the engine's own export).
// Not a test: run by hand, prints JSON.
//   node tests/page/support/engine-measure.mjs [runs] [url-under-server]
import os from 'node:os';
import { openHarness } from './engine-harness.mjs';
import { startEngine, waitReady } from './engine-page.mjs';

const runs = Number(process.argv[2] || 3);
const url = process.argv[3] || '/bench/doc100.docx';
const h = await openHarness();
const results = [];
try {
  for (let i = 0; i < runs; i++) {
    const page = await h.newPage();
    const load = os.loadavg()[0];
    await startEngine(page, { url, watch: 600000 });
    await waitReady(page, 600000);
    const r = await page.evaluate(async () => {
      const I = await import('/js/integrity.js');
      const E = await import('/js/engine.js');
      const eng = window.__eng;
      const outcome = await eng.loadOutcome;
      const readyMs = performance.now() - eng.t0;
      const pages = () => document.querySelectorAll('.superdoc-page').length;
      const until = performance.now() + 300000;
      let last = -1;
      let stableSince = performance.now();
      // Painted: the page count has stopped changing for a second.
      while (performance.now() < until) {
        await new Promise((r) => setTimeout(r, 100));
        const n = pages();
        if (n !== last) {
          last = n;
          stableSince = performance.now();
        } else if (n > 0 && performance.now() - stableSince > 1000) break;
      }
      const paintedMs = stableSince - eng.t0;
      let t = performance.now();
      await I.prepareForEngine(eng.file);
      const prepareMs = performance.now() - t;
      t = performance.now();
      const check = await I.checkLoadedDocument(eng.sd, eng.bytes);
      const checkOpenMs = performance.now() - t;
      t = performance.now();
      const blob = await E.exportDocx(eng.sd);
      const exportMs = performance.now() - t;
      // What exportChecked adds to the engine's export.
      t = performance.now();
      const repaired = await I.repairExport(new Uint8Array(await blob.arrayBuffer()));
      await I.validateExport(new Blob([repaired.bytes]), { original: eng.file, dirty: true, engineContent: I.engineDocumentContent(eng.sd), parsed: repaired.parsed });
      const checkSaveMs = performance.now() - t;
      return {
        loadOk: outcome.ok,
        readyMs: Math.round(readyMs),
        paintedMs: Math.round(paintedMs),
        pages: last,
        lossy: check.lossy,
        lost: check.lost,
        chars: check.total,
        prepareMs: Math.round(prepareMs),
        checkOpenMs: Math.round(checkOpenMs),
        exportMs: Math.round(exportMs),
        checkSaveMs: Math.round(checkSaveMs),
      };
    });
    results.push({ run: i + 1, loadavg: Number(load.toFixed(1)), ...r });
    console.error(JSON.stringify(results.at(-1)));
    await page.close();
  }
} finally {
  await h.close();
}
console.log(JSON.stringify(results, null, 1));
