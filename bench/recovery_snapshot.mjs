// The typing pause a recovery snapshot causes: how long the page's main thread is blocked while
// a snapshot of the 100-page benchmark document is taken (the engine's export, the bytes turned
// into base64, the bridge call), in the real page and engine in headless chromium with the fake
// bridge. Not a test: run by hand, prints JSON.
//
//   LUMIPEN_PAGE_DIR=<build>/page node bench/recovery_snapshot.mjs [--runs 5] [--doc file.docx]
//
// Per run, after one typed character (so the document has unsaved changes):
//   longestTaskMs  the longest main-thread task while the snapshot ran (the pause a keystroke
//                  arriving then would wait through), from the Long Tasks API (tasks over 50 ms)
//   blockedMs      the sum of those long tasks
//   wallMs         from the start of the snapshot until the shell's write was called
// The page stays responsive between long tasks: typing waits at most longestTaskMs.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, pageDir } from '../tests/page/support/browser.mjs';
import { startStaticServer } from '../tests/page/support/static-server.mjs';
import { installFakeBridge } from '../tests/page/support/fake-bridge.mjs';
import { waitForNewEngine, typeInDocument } from '../tests/page/support/editor.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const RUNS = Number(option('--runs', 5));
const DOC = resolve(option('--doc', fileURLToPath(new URL('./documents/doc100.docx', import.meta.url))));
const DOC_PATH = '/bench/doc100.docx';

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : Math.round((sorted[mid - 1] + sorted[mid]) / 2);
};

// The page as the page tests open it, with patience for a busy machine.
const browser = await launchBrowser();
const server = await startStaticServer(pageDir());
const context = await browser.newContext({ viewport: { width: 1450, height: 1100 } });
const page = await context.newPage();
await installFakeBridge(page, {
  pendingOpen: DOC_PATH,
  files: { [DOC_PATH]: readFileSync(DOC).toString('base64') },
});
await page.goto(server.url + 'index.html', { timeout: 600_000 });
await page.evaluate(async () => {
  window.__appModule = await import('./js/app.js');
});
try {
  await waitForNewEngine(page, { timeout: 600_000 });
  const runs = [];
  for (let run = 0; run < RUNS; run++) {
    await typeInDocument(page, 'x');
    // Let the typing's own work finish before measuring.
    await page.waitForTimeout(1500);
    runs.push(
      await page.evaluate(async () => {
        const { viewModel: vm } = await import('./js/app.js');
        const { api } = await import('./js/api.js');
        const tasks = [];
        const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
        observer.observe({ entryTypes: ['longtask'] });
        const start = performance.now();
        const snapshot = await vm.takeRecoverySnapshot();
        await api.writeRecoverySnapshot('bench', snapshot.bytes, snapshot.record);
        const wallMs = performance.now() - start;
        // Long tasks are reported after they end; one more turn collects the last.
        await new Promise((r) => setTimeout(r, 100));
        observer.disconnect();
        const inside = tasks.filter((t) => t.startTime >= start - 1);
        return {
          longestTaskMs: Math.round(Math.max(0, ...inside.map((t) => t.duration))),
          blockedMs: Math.round(inside.reduce((sum, t) => sum + t.duration, 0)),
          wallMs: Math.round(wallMs),
          bytes: snapshot.bytes.length,
        };
      }),
    );
  }
  const summary = Object.fromEntries(
    ['longestTaskMs', 'blockedMs', 'wallMs'].map((key) => [key, median(runs.map((r) => r[key]))]),
  );
  console.log(JSON.stringify({ doc: DOC, runs, median: summary }, null, 2));
} finally {
  await context.close();
  await server.close();
  await browser.close();
}
