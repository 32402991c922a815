// Where a save's export spends its time, in headless chromium on the engine bench page: the
// document opened as the editor opens it (pages near the view painted), then the engine's export
// and the editor's checked export (integrity/export-check.js) taken in turns, with painting lazy
// and then with every page painted. Several page folders (builds) are compared round by round.
//
//   node bench/export-profile.mjs [--page-dirs build/page,<another build>/page] [--doc doc100.docx]
//                                 [--rounds 3] [--out <folder for .cpuprofile files>]
// Prints per build and variant every time and the median; with --out, also the functions with
// the most self time in the last round, and the profiles themselves (chromium's sampling profiler).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS } from '../tests/page/support/browser.mjs';
import { startBenchServer } from './support/bench-server.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const PAGE_DIRS = option('page-dirs', 'build/page').split(',').map((dir) => resolve(dir));
const DOC = option('doc', 'doc100.docx');
const ROUNDS = Number(option('rounds', 3));
const OUT = option('out', null);
const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
const VARIANTS = ['engine export', 'checked export'];

// Self time by function (name file:line:column, 0-based as the profiler gives them), largest first.
function topSelf(profile, count = 25) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  for (let i = 0; i < profile.samples.length; i++) {
    const f = byId.get(profile.samples[i]).callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber}:${f.columnNumber}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  }
  return [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, count);
}

async function openDocument(browser, pageDir) {
  const server = await startBenchServer({ pageDir });
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('console', (m) => /failed/.test(m.text()) && console.error(m.text()));
  await page.goto(`${server.url}/engine-page/index.html?doc=/documents/${DOC}`);
  await page.waitForFunction(() => window.__benchResult, null, { timeout: 600_000, polling: 200 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  return { pageDir, server, page, cdp, times: {}, profiles: {} };
}

async function timeExport(run, variant, painting) {
  await run.cdp.send('HeapProfiler.collectGarbage').catch(() => {});
  await run.cdp.send('Profiler.start');
  const ms = await run.page.evaluate(async (which) => {
    const engine = window.__benchEngine;
    const t = performance.now();
    if (which === 'engine export') await engine.export({ exportType: 'docx', triggerDownload: false });
    else await (await import('/js/integrity.js')).exportChecked(engine, { dirty: false });
    return performance.now() - t;
  }, variant);
  const { profile } = await run.cdp.send('Profiler.stop');
  const key = `${variant}, painting ${painting}`;
  (run.times[key] ??= []).push(ms);
  run.profiles[key] = profile;
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
const runs = [];
try {
  for (const dir of PAGE_DIRS) runs.push(await openDocument(browser, dir));
  for (const painting of ['lazy', 'eager']) {
    if (painting === 'eager') {
      for (const run of runs) {
        await run.page.evaluate(async () => (await import('/js/engine.js')).paintEveryPage(window.__benchEngine));
      }
    }
    for (let round = 0; round < ROUNDS; round++) {
      for (const variant of VARIANTS) for (const run of runs) await timeExport(run, variant, painting);
    }
  }
  for (const run of runs) {
    console.log(`\n${run.pageDir}`);
    for (const [key, times] of Object.entries(run.times)) {
      console.log(`  ${key}: ${times.map(Math.round).join(' / ')} ms (median ${Math.round(median(times))})`);
      if (!OUT) continue;
      for (const [fn, ms] of topSelf(run.profiles[key])) console.log(`    ${ms.toFixed(1).padStart(8)} ms  ${fn}`);
      mkdirSync(OUT, { recursive: true });
      const name = `${runs.indexOf(run)}-${key.replace(/[ ,]+/g, '-')}.cpuprofile`;
      writeFileSync(join(OUT, name), JSON.stringify(run.profiles[key]));
    }
  }
} finally {
  await browser.close();
  for (const run of runs) await run.server.close();
}
